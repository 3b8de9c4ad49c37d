// The EPEC batch built from notes and signed with the client certificate:
// valid against the batch schema, one event per note, and the recipient,
// issue date and time of each taken from its note.
#include <gtest/gtest.h>

#include <regex>

#include "authority/kroAuthorityPeer.h"
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

using test::authority::kNoteKey;

// Fixture giving each test its own loopback authority, a scratch directory with the schemas, a
// component pointed at both, and the text of one note. Tests vary the note by text replacement,
// pass it through MontarEPEC, AssinarEPEC and EnviarEPEC, and read the results back with Valor.
class EPECTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // Assigned after the base SetUp and before the component is made, so the component is created
    // with the saved factories in place.
    NFeFactories() = saved;
    peer.Start("SP,AN");  // EPEC goes to the national section
    test::MontarEsquemas(Dir(), "vm60", {"PL_009_V4"});
    // Comes after the peer has started and the schemas are laid out, because the component is
    // handed both the peer and the directory.
    nfe = test::NFeContraAutoridade(peer, Dir(), TVersaoManual::vm60);
    nota = ReadFileBytes(test::SharedFile(test::authority::kNoteFixture));
  }
  // Undoes SetUp in reverse: the component is released while the authority it was built against
  // still runs, and the base fixture goes last.
  void TearDown() override {
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }
  // The note under another key.
  std::string Nota(const std::string& aChave) { return StringReplace(nota, kNoteKey, aChave); }
  // aIndice counts occurrences from 0. In a filed EPEC, index 0 of chNFe is the event's key and
  // index 1 the answer's; without an index the first occurrence in the whole text is read.
  std::string Valor(const std::string& aTag, const std::string& aXml, int aIndice = 0) {
    return CreateVexaUtils()->GetValueTag(aTag, aXml, "", aIndice);
  }
  // Empty when the text is valid against the EPEC batch schema.
  std::string Conferir(const std::string& aLote) {
    const std::string arquivo = Dir() + "lote.xml";
    WriteFileBytes(arquivo, aLote);
    // The validator's output is the return value on failure, so a comparison with the empty string
    // prints the schema errors. With --nonet, whatever the schema includes has to be found on
    // disk.
    auto r = test::RunCommand("xmllint --noout --nonet --schema " +
                              test::Quote(test::SharedFile("schemas/PL_009_V4/envEPEC_v1.00.xsd")) + " " +
                              test::Quote(arquivo));
    return r.Exit == 0 ? std::string() : r.Output;
  }

  test::authority::AuthorityPeer peer;
  // Declared after peer, so member destruction also drops the component first, as TearDown does.
  std::unique_ptr<TkroNFe> nfe;
  std::string nota;
};

TEST_F(EPECTest, EachNoteGivesOneSignedEventOfItsOwnKey) {
  const std::vector<std::string> chaves = {kNoteKey, "26180875335849000115550010000016881192213338",
                                           "26180875335849000115550010000016891192213334"};
  std::string notas;
  // An XML declaration may stand only at the very start of a document, so it is stripped from each
  // note before the notes are joined inside one lote element.
  for (const auto& c : chaves) notas += test::authority::WithoutDeclaration(Nota(c));
  const std::string lote =
      nfe->MontarEPEC("42", "<lote>" + notas + "</lote>", "2018-08-16T17:00:00", "-03:00");
  const std::string assinado = nfe->AssinarEPEC(lote);
  EXPECT_EQ(Conferir(assinado), "");
  EXPECT_EQ(Valor("idLote", assinado), "42");
  const std::vector<std::string> eventos = EventosDoLote(assinado);
  // Fatal on a mismatch, because the loop below indexes eventos by the number of keys.
  ASSERT_EQ(eventos.size(), chaves.size());
  for (std::size_t i = 0; i < chaves.size(); ++i) {
    const TkroEventoIdentidade id = IdentidadeEvento(eventos[i]);
    // The Id is "ID", the kind 110140, the note's key and the sequence in two digits: "01" here,
    // while nSeqEvento on the next line is a plain "1". Comparing by index also holds the events
    // to the order of the notes.
    EXPECT_EQ(id.Id, "ID110140" + chaves[i] + "01");
    EXPECT_EQ(id.nSeqEvento, "1");
    EXPECT_TRUE(TkroEventosXMLUtils::IsSignedXml(eventos[i]));
  }
  // The event time is the date-time argument joined to the zone argument. The issue time in the
  // next check, 16:28:18, is the note's own, so the two cannot be mixed up unnoticed.
  EXPECT_EQ(Valor("dhEvento", assinado), "2018-08-16T17:00:00-03:00");
  EXPECT_EQ(Valor("dhEmi", assinado), "2018-08-16T16:28:18-03:00");
  // The same 26 opens the keys of the notes.
  EXPECT_EQ(Valor("cOrgaoAutor", assinado), "26");
  // Matching one unbroken string also pins the order UF, CNPJ, IE, with nothing between them.
  EXPECT_NE(assinado.find("<dest><UF>SP</UF><CNPJ>37148260000119</CNPJ><IE>803879214167</IE>"),
            std::string::npos);
}

TEST_F(EPECTest, TheRecipientAndTheIssueTimeComeFromTheNote) {
  struct Caso {
    const char* nome;
    std::string de, para;  // a change of the note
    std::string esperado;  // in the event
  };
  // In the foreign case the note keeps its IE, yet vNF must follow idEstrangeiro directly. The
  // exempt case drops the IE too, even with "isento" in lower case. A note with just a date
  // borrows the rest from the event: 2018-08-16 with T17:00:00 and -02:00.
  const Caso casos[] = {
      {"foreign", "<CNPJ>37148260000119</CNPJ>", "<idEstrangeiro>AB12345</idEstrangeiro>",
       "<dest><UF>EX</UF><idEstrangeiro>AB12345</idEstrangeiro><vNF>"},
      {"exempt", "<IE>803879214167</IE>", "<IE>isento</IE>", "<CNPJ>37148260000119</CNPJ><vNF>"},
      {"date only", "<dhEmi>2018-08-16T16:28:18-03:00</dhEmi>", "<dEmi>2018-08-16</dEmi>",
       "<dhEmi>2018-08-16T17:00:00-02:00</dhEmi>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::string n = StringReplace(nota, c.de, c.para);
    // A foreign recipient needs two changes to the note and a Caso holds one, so the UF is changed
    // here.
    if (std::string(c.nome) == "foreign") n = StringReplace(n, "<UF>SP</UF>", "<UF>EX</UF>");
    const std::string lote = nfe->MontarEPEC("1", n, "2018-08-16T17:00:00", "-02:00");
    EXPECT_NE(lote.find(c.esperado), std::string::npos) << lote;
  }
  // An empty date-time is now, at the zone given, as the other events write it.
  const std::string agora = nfe->MontarEPEC("1", nota, "", "-05:00");
  // The clock decides the value, so the shape is what gets checked. regex_match covers the whole
  // text: fractions of a second or another zone would fail.
  EXPECT_TRUE(std::regex_match(Valor("dhEvento", agora),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d-05:00")))
      << Valor("dhEvento", agora);
}

TEST_F(EPECTest, AnEPECIsRegisteredByTheNationalEnvironment) {
  // A single note goes in as it stands, without the lote element that wraps several.
  const std::string assinado = nfe->AssinarEPEC(nfe->MontarEPEC("7", nota, "2018-08-16T17:00:00", "-03:00"));
  const std::string resposta = nfe->EnviarEPEC(assinado);
  const std::vector<std::string> rets = RetEventosDaResposta(resposta);
  ASSERT_EQ(rets.size(), 1u) << resposta << peer.Stderr();
  // For an EPEC the registering status is 136, not the 135 that the extension requests get.
  EXPECT_EQ(Valor("cStat", rets[0]), "136") << resposta;
  // The authority picks the number, so its length is all that can be expected.
  EXPECT_EQ(Valor("nProt", rets[0]).size(), 15u);
}

TEST_F(EPECTest, EveryRegisteredEPECOfABatchIsFiledUnderItsOwnKey) {
  const std::vector<std::string> chaves = {kNoteKey, "26180875335849000115550010000016881192213338"};
  std::string notas;
  for (const auto& c : chaves) notas += test::authority::WithoutDeclaration(Nota(c));
  const std::string assinado =
      nfe->AssinarEPEC(nfe->MontarEPEC("8", "<lote>" + notas + "</lote>", "2018-08-16T17:00:00", "-03:00"));
  const std::string resposta = nfe->EnviarEPEC(assinado);
  ASSERT_EQ(RetEventosDaResposta(resposta).size(), 2u) << resposta << peer.Stderr();
  for (const auto& c : chaves) {
    SCOPED_TRACE(c);
    // EnviarEPEC itself wrote this file; the test made no call to file it.
    const std::string arquivo = Dir() + "XmlDestinatario/" + c + "-epec.xml";
    ASSERT_TRUE(FileExists(arquivo)) << resposta;
    const std::string texto = ReadFileBytes(arquivo);
    // Each file holds its own event and the answer to that event only.
    EXPECT_EQ(Valor("chNFe", texto, 0), c);
    EXPECT_EQ(Valor("chNFe", texto, 1), c);
    EXPECT_EQ(Valor("cStat", texto), "136");
    // The EPEC's own layout too, which wants the answer to name the issuer's UF.
    EXPECT_EQ(test::ConferirArquivoEvento(arquivo, peer.Ca()), "");

    // Built again later from the two logs: the same event and answer.
    const std::string id = "ID110140" + c + "01";
    // The Id picks one event out of the batch of two, and its answer is then found in the same
    // response. With an empty file name the text is still returned.
    const std::string deNovo = nfe->GerarXMLEPECDestinatario(id, assinado, resposta, "");
    // Line ends are levelled on both sides so that the comparison is about content.
    EXPECT_EQ(StringReplace(deNovo, "\r\n", "\n"), StringReplace(texto, "\r\n", "\n"));
  }
}

TEST_F(EPECTest, AnEPECThatIsNotRegisteredGivesNoFile) {
  const std::string assinado = nfe->AssinarEPEC(nfe->MontarEPEC("9", nota, "2018-08-16T17:00:00", "-03:00"));
  const std::string resposta = nfe->EnviarEPEC(assinado);
  const std::string arquivo = Dir() + "XmlDestinatario/" + kNoteKey + "-epec.xml";
  // Without this first file, its absence after the second send would prove nothing.
  ASSERT_TRUE(FileExists(arquivo)) << resposta;
  DeleteFile(arquivo);
  // The same EPEC again is a duplicate: refused, and nothing filed.
  const std::string duplicada = nfe->EnviarEPEC(assinado);
  // at() throws when there is no answer, which fails the test instead of reading past the end.
  EXPECT_EQ(Valor("cStat", RetEventosDaResposta(duplicada).at(0)), "573") << duplicada;
  EXPECT_FALSE(FileExists(arquivo));
  // The event is signed and well formed; the refused answer alone must stop the door.
  EXPECT_THROW(nfe->GerarXMLEPECDestinatario("ID110140" + kNoteKey + "01", assinado, duplicada, ""),
               std::exception);
}

TEST_F(EPECTest, ArgumentsAreRefusedBeforeAnyEventIsBuilt) {
  struct Caso {
    std::string lote, dh, fuso, xml, mensagem;
  };
  const std::string n = nota;
  // Each row spoils one argument. An empty dh is legal, meaning now, so rows that leave it empty
  // fail on something else. The long idLote has 16 digits, one over the limit; 31/02 is no
  // calendar day; two spaces count as a blank XML; the CNPJ is cut from 14 digits to 12. The last
  // key swaps its first three characters for "../", which keeps its length, so the refusal is
  // about digits and not size.
  const Caso casos[] = {
      {"1a", "", "-03:00", n, "idLote deve conter apenas números."},
      {"", "", "-03:00", n, "idLote deve conter de 1 a 15 dígitos."},
      {"1234567890123456", "", "-03:00", n, "idLote deve conter de 1 a 15 dígitos."},
      {"1", "31/02/2018 10:00", "-03:00", n, "Data/Hora do evento inválida"},
      {"1", "", "", n, "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM"},
      {"1", "", "-03:00", "  ", "Favor preencher XmlEnvio."},
      {"1", "", "-03:00", StringReplace(n, "<CNPJ>37148260000119</CNPJ>", "<CNPJ>371482600001</CNPJ>"),
       "Não foi possível montar o EPEC da nota porque o xml de entrada é inválido. Erro: CNPJ/CPF do "
       "destinatário é inválido"},
      {"1", "", "-03:00", StringReplace(n, "Id=\"NFe" + kNoteKey, "Id=\"NFe../" + kNoteKey.substr(3)),
       "Não foi possível montar o EPEC da nota porque o xml de entrada é inválido. Erro: Chave da NF-e deve "
       "conter apenas números."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    // The full text is compared, so rewording a message in the component breaks this test.
    EXPECT_EQ(test::MessageOf<EkroEventoCheckParams>([&] { nfe->MontarEPEC(c.lote, c.xml, c.dh, c.fuso); }),
              c.mensagem);
  }
}

}  // namespace
}  // namespace kro
