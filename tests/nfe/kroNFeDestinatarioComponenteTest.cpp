// Recipient files built by the component after a synchronous send and a
// receipt query, on demand from the logs, and the check of a received file.
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/kroNFeUtils.h"
#include "kroNFeEnvioTest.h"

namespace kro {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Reaches the protected members.
class NFeAberto : public TkroNFe {
 public:
  using TkroNFe::CopiaArquivo;
  using TkroNFe::GerarxmlDestinatarioInutilizacao;
};

class DestinatarioTest : public EnvioTest {
 protected:
  // The batch status is fixed at 104 and aCStat goes into the protocol inside it. What varies
  // between tests is therefore the verdict on the note, not that on the batch.
  std::string RetornoSincrono(const std::string& aChave, const std::string& aCStat) {
    return "<retEnviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><cStat>104</cStat>" +
           Protocolo(aChave, aCStat) + "</retEnviNFe>";
  }
};

TEST_F(DestinatarioTest, ASynchronousAuthorisationBuildsTheNoteFile) {
  std::vector<std::string> avisos;
  // The callback is set before the send because the file is built during that call. It must be
  // told the full path, and just once.
  nfe->OnXmlDestinatario = [&](const std::string& aArquivo) { avisos.push_back(aArquivo); };
  const std::string k = Chave(0);
  intf->resposta = RetornoSincrono(k, "100");
  nfe->EnviarNFSincrono("1", NotaAssinada(k), false);
  const std::string arquivo = Pasta("XmlDestinatario/") + k + "-nfe.xml";
  ASSERT_TRUE(FileExists(arquivo));
  EXPECT_EQ(avisos, std::vector<std::string>{arquivo});
  std::string xml = ReadFileBytes(arquivo);
  EXPECT_NE(xml.find("<nfeProc versao=\"4.00\" xmlns=\"" + kNS + "\"><NFe"), std::string::npos) << xml;
  // The digest in the protocol is the one computed for this key, so the file is shown to hold the
  // matching protocol next to the note.
  EXPECT_NE(xml.find("<digVal>" + Digest(k) + "</digVal><cStat>100</cStat>"), std::string::npos);
  // The note's index file is spent.
  EXPECT_FALSE(FileExists(Pasta("XmlDestinatario/") + k));
}

TEST_F(DestinatarioTest, SynchronousStatusesThatBuildNothingOrADenial) {
  const std::string k = Chave(1);
  intf->resposta = RetornoSincrono(k, "204");
  nfe->EnviarNFSincrono("1", NotaAssinada(k), false);
  // Comparing the whole folder shows two things at once: status 204 builds no file, and the index
  // file, named by the bare key, stays for a later answer.
  EXPECT_EQ(Arquivos("XmlDestinatario"), std::vector<std::string>{k});
  intf->resposta = RetornoSincrono(k, "302");
  nfe->EnviarNFSincrono("1", NotaAssinada(k), false);
  // Status 302 is a denial. The file gets the ending -den.xml, and the index left by the first
  // send is gone.
  EXPECT_EQ(Arquivos("XmlDestinatario"), std::vector<std::string>{k + "-den.xml"});
}

TEST_F(DestinatarioTest, AProcessedReceiptBuildsTheFilesOfItsNotes) {
  // The schema folder and the sent batch must be in place before the query. LoteEnviado leaves one
  // index file for the receipt and one for each note, and the query uses them to find the notes.
  PastaEsquemas();
  LoteEnviado(3);
  intf->resposta = "<retConsReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + kRecibo +
                   "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo>" +
                   Protocolo(Chave(0), "100") + Protocolo(Chave(1), "150") + Protocolo(Chave(2), "302") +
                   "</retConsReciNFe>";
  nfe->ConsultarRecibo(kRecibo);
  // Statuses 100 and 150 both count as authorised and give -nfe.xml, while 302 gives -den.xml. As
  // the list is complete, it also shows that the index files of the receipt and of its notes were
  // removed.
  EXPECT_EQ(Arquivos("XmlDestinatario"),
            (std::vector<std::string>{Chave(0) + "-nfe.xml", Chave(1) + "-nfe.xml", Chave(2) + "-den.xml"}));
  // A second query of the same receipt finds no index and writes nothing new.
  nfe->ConsultarRecibo(kRecibo);
  EXPECT_EQ(Arquivos("XmlDestinatario").size(), 3u);
}

// A hostile protocol beside good ones: the good notes get their files, the bad
// one is reported, and the caller has the answer.
TEST_F(DestinatarioTest, ABadProtocolInAReceiptIsSkippedAndReported) {
  PastaEsquemas();
  LoteEnviado(2);
  // The bad protocol comes first on purpose. If it stopped the loop, neither of the two good notes
  // after it would get a file.
  intf->resposta = "<retConsReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + kRecibo +
                   "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo>" +
                   Protocolo("../../../escape", "100") + Protocolo(Chave(0), "100") +
                   Protocolo(Chave(1), "302") + "</retConsReciNFe>";
  EXPECT_EQ(nfe->ConsultarRecibo(kRecibo), intf->resposta);
  EXPECT_EQ(Arquivos("XmlDestinatario"),
            (std::vector<std::string>{Chave(0) + "-nfe.xml", Chave(1) + "-den.xml"}));
  // The error log must quote the refused key, since the caller gets the normal answer back and has
  // no other sign of the skipped protocol here.
  EXPECT_NE(ReadFileBytes(nfe->DiretorioLogErro() + "nfe_exception.log").find("../../../escape"),
            std::string::npos);
}

// A receipt whose root declares thousands of prefixes costs about what a
// plain answer of the same size does: each protocol is read without them, and
// the answer is read once.
TEST_F(DestinatarioTest, AReceiptFullOfPrefixesCostsWhatAPlainOneDoes) {
  PastaEsquemas();
  std::string prefixos;
  for (int i = 0; i < 6000; ++i)
    prefixos += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
  std::string protocolos;
  for (int i = 0; i < 50; ++i) protocolos += Protocolo(Chave(i), "100");
  // Builds both answers from the same protocols. aRaiz takes extra declarations for the root
  // element and aMotivo takes the padding that evens out the sizes.
  auto resposta = [&](const std::string& aRaiz, const std::string& aMotivo) {
    return "<retConsReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"" + aRaiz + "><tpAmb>2</tpAmb><nRec>" +
           kRecibo + "</nRec><cStat>104</cStat><xMotivo>" + aMotivo + "</xMotivo>" + protocolos +
           "</retConsReciNFe>";
  };
  // Gives the best time of three runs, which keeps a pause of the machine in one run from deciding
  // the result. The batch is set up again each time because a query uses up its index files, and
  // that work stays outside the measured span.
  auto custo = [&](const std::string& aResposta) {
    double melhor = 1e9;
    for (int vez = 0; vez < 3; ++vez) {
      LoteEnviado(50);
      intf->resposta = aResposta;
      auto inicio = std::chrono::steady_clock::now();
      nfe->ConsultarRecibo(kRecibo);
      melhor =
          std::min(melhor, std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
      // The last of the 50 notes must have its file, otherwise a query that gave up early would
      // pass as a fast one.
      EXPECT_TRUE(FileExists(Pasta("XmlDestinatario/") + Chave(49) + "-nfe.xml"));
      // Emptying the folder makes the next run build its files afresh instead of finding them
      // there.
      for (const std::string& f : Arquivos("XmlDestinatario")) fs::remove(Pasta("XmlDestinatario/") + f);
    }
    return melhor;
  };
  const std::string hostil = resposta(prefixos, "Lote processado");
  // The plain answer is padded with as many spaces as the prefix declarations have characters.
  // Both answers then have nearly the same length, and a difference in time comes from the
  // prefixes and not from the size.
  const double normal = custo(resposta("", "Lote processado" + std::string(prefixos.size(), ' ')));
  const double comPrefixos = custo(hostil);
  // The limit is a ratio and not a number of seconds, so it holds on slow and fast machines alike.
  // Four times leaves room for noise, while work repeated per protocol over 6000 prefixes would go
  // past it.
  EXPECT_LT(comPrefixos, 4 * normal) << comPrefixos / normal << "x: " << comPrefixos << " s against "
                                     << normal << " s";
}

// The decision reads the parsed answer: a comment is no status.
TEST_F(DestinatarioTest, AStatusInACommentDecidesNothing) {
  PastaEsquemas();
  LoteEnviado(1);
  // The comment says 104, the real element says 105. The answer also carries an authorised
  // protocol, so a plain text search for the status would build a file at once.
  intf->resposta = "<retConsReciNFe xmlns=\"" + kNS +
                   "\" versao=\"4.00\"><!--<cStat>104</cStat>--><tpAmb>2</tpAmb>"
                   "<nRec>" +
                   kRecibo + "</nRec><cStat>105</cStat><xMotivo>Lote em processamento</xMotivo>" +
                   Protocolo(Chave(0), "100") + "</retConsReciNFe>";
  nfe->ConsultarRecibo(kRecibo);
  // Both index files must survive, because the batch is still being processed and a later query
  // will need them.
  EXPECT_EQ(Arquivos("XmlDestinatario"), (std::vector<std::string>{kRecibo, Chave(0)}));
}

// A synchronous answer whose protocol names another key, or none, builds no
// note file, and the answer still comes back.
TEST_F(DestinatarioTest, ASynchronousProtocolOfAnotherKeyBuildsNoFile) {
  // The four cases are text that is no key, a relative path, an empty key, and a well-formed key
  // of a different note. The last one shows that a check of the format is not enough and that the
  // key has to match the note sent.
  const std::string k = Chave(0);
  for (const std::string& outra :
       {std::string("ABCDEFGHIJ"), std::string("../.."), std::string(), Chave(5)}) {
    intf->resposta = RetornoSincrono(outra, "100");
    EXPECT_EQ(nfe->EnviarNFSincrono("1", NotaAssinada(k), false), intf->resposta) << outra;
    // The index file of the note may remain in the folder, so the loop looks for the ending
    // -nfe.xml instead of asking for an empty folder.
    for (const std::string& f : Arquivos("XmlDestinatario"))
      EXPECT_EQ(f.find("-nfe.xml"), std::string::npos) << outra << ": " << f;
    EXPECT_FALSE(FileExists(Dir() + "-nfe.xml"));
  }
}

// The same for a key query: only the note's own protocol builds its file.
TEST_F(DestinatarioTest, AKeyQueryWithAnotherKeysProtocolBuildsNoFile) {
  PastaEsquemas();
  LoteEnviado(1);
  const std::string k = Chave(0);
  auto resposta = [&](const std::string& aChave) {
    return "<retConsSitNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><cStat>100</cStat>" +
           Protocolo(aChave, "100") + "</retConsSitNFe>";
  };
  for (const std::string& outra :
       {std::string("ABCDEFGHIJ"), std::string("../.."), std::string(), Chave(5)}) {
    intf->resposta = resposta(outra);
    EXPECT_EQ(nfe->ConsultarNF(k), intf->resposta) << outra;
    // The receipt's index and the note's index are both untouched after each wrong answer. That is
    // what allows the right answer further down to build the file from the same batch.
    EXPECT_EQ(Arquivos("XmlDestinatario"), (std::vector<std::string>{kRecibo, k})) << outra;
  }
  intf->resposta = resposta(k);
  nfe->ConsultarNF(k);
  EXPECT_TRUE(FileExists(Pasta("XmlDestinatario/") + k + "-nfe.xml"));
}

TEST_F(DestinatarioTest, OnDemandFileFromTheLogs) {
  // The send is there to produce the two log files and the reference file that the call on demand
  // is compared with.
  intf->resposta = RetornoSincrono(Chave(0), "100");
  nfe->EnviarNFSincrono("1", NotaAssinada(Chave(0)), false);
  const std::string envio = Pasta("Log/") + Chave(0) + "-env-sinc-lot.xml";
  const std::string retorno = Pasta("Log/") + Chave(0) + "-env-sinc-ret.xml";
  std::string xml = nfe->GerarXMLEnvioDestinatario(Chave(0), envio, retorno, Pasta("copia.xml"));
  // The comparison trims the file first, so blanks around its content do not count. The fourth
  // argument names an extra copy, checked next.
  EXPECT_EQ(xml, Trim(ReadFileBytes(Pasta("XmlDestinatario/") + Chave(0) + "-nfe.xml")));
  EXPECT_TRUE(FileExists(Pasta("copia.xml")));

  // Here the answer is passed as XML text where the call above passed a path. It is a service
  // status answer with no protocol in it, so the key cannot be found.
  const std::string outro = "<retConsStatServ xmlns=\"" + kNS + "\"><cStat>107</cStat></retConsStatServ>";
  try {
    nfe->GerarXMLEnvioDestinatario(Chave(0), envio, outro, "");
    FAIL();
  } catch (const EkroNFeXmlDestinatario& e) {
    EXPECT_EQ(e.Message(), "NFe Id: " + Chave(0) + " não encontrada no Log :  ");
  }
  try {
    nfe->GerarXMLEnvioDestinatario(Chave(0), envio, "", "");
    FAIL();
  } catch (const EkroCheckParams& e) {
    EXPECT_EQ(e.Message(), "Log de consulta de Recibo não informado");
  }
}

TEST_F(DestinatarioTest, AReceivedFileIsCheckedForSchemaAndDigests) {
  // The factory is set before the component is created, so that this component works with the real
  // utilities. The digest and schema checks below depend on them.
  NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  NFeAberto aberto;
  PastaEsquemas();
  aberto.SetDiretorioEsquemas("Esquemas");
  const std::string nfeProc =
      ReadFileBytes(SharedFile("fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml"));
  TStringList erros;
  // The old line proves that the list is emptied at the start of a check. Without that, a valid
  // file would still show errors from an earlier one.
  erros.Add("antiga");
  EXPECT_TRUE(aberto.ValidarArquivoXmlDestinatario(nfeProc, &erros));
  EXPECT_EQ(erros.Count(), 0);
  EXPECT_TRUE(aberto.ValidarArquivoXmlDestinatario(nfeProc, nullptr));

  const std::string digVal = GetValueTag("digVal", nfeProc);
  ASSERT_FALSE(digVal.empty());
  // Changes four characters of the protocol's digVal and keeps its length. The note and its
  // signature stay as they were, so the one thing wrong is that the two digests differ.
  std::string alterado = StringReplace(nfeProc, "<digVal>" + digVal, "<digVal>AAAA" + digVal.substr(4));
  EXPECT_FALSE(aberto.ValidarArquivoXmlDestinatario(alterado, &erros));
  EXPECT_EQ(erros.Text(), "O DigestValue da nota assinada, difere do digVal do protocolo processado\r\n");

  // XX is not a number, so the schema must reject it. A single error is expected, with the name of
  // the element in it.
  std::string invalido = StringReplace(nfeProc, "<cUF>41</cUF>", "<cUF>XX</cUF>", TReplaceFlag::None);
  EXPECT_FALSE(aberto.ValidarArquivoXmlDestinatario(invalido, &erros));
  ASSERT_EQ(erros.Count(), 1);
  EXPECT_NE(erros.Strings(0).find("cUF"), std::string::npos) << erros.Strings(0);
}

TEST_F(DestinatarioTest, TheCancellationDoorReportsTheBuildersFailure) {
  // Earlier events are dropped so that the exact list can be compared: first the name of the call,
  // then the same name with the class of the exception.
  telemetria.events.clear();
  EXPECT_THROW(nfe->GerarXMLCancelamentoDestinatario(Chave(0), "", "<retEvento/>", ""),
               EkroNFeNotaCanceladaDestinatario);
  EXPECT_EQ(telemetria.events,
            (std::vector<std::string>{"GerarXMLCancelamentoDestinatario",
                                      "GerarXMLCancelamentoDestinatario.EkroNFeNotaCanceladaDestinatario"}));
}

TEST_F(DestinatarioTest, VoidingTextAndFileCopies) {
  NFeAberto aberto;
  // The answer is the first argument and the request the second, yet the request comes first in
  // the resulting document.
  EXPECT_EQ(aberto.GerarxmlDestinatarioInutilizacao("<retInutNFe/>", "<inutNFe/>"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe xmlns=\"" + kNS +
                "\" versao=\"4.00\"><inutNFe/><retInutNFe/></ProcInutNFe>");
  // Three copies cover the rules: an existing target keeps its content, a new target gets the
  // source's content, and a missing source is passed over without an exception or an empty file.
  WriteFileBytes(Pasta("a.xml"), "novo");
  WriteFileBytes(Pasta("b.xml"), "antigo");
  aberto.CopiaArquivo(Pasta("a.xml"), Pasta("b.xml"));
  aberto.CopiaArquivo(Pasta("a.xml"), Pasta("c.xml"));
  aberto.CopiaArquivo(Pasta("nao-existe.xml"), Pasta("d.xml"));
  EXPECT_EQ(ReadFileBytes(Pasta("b.xml")), "antigo");
  EXPECT_EQ(ReadFileBytes(Pasta("c.xml")), "novo");
  EXPECT_FALSE(FileExists(Pasta("d.xml")));
}

}  // namespace
}  // namespace kro
