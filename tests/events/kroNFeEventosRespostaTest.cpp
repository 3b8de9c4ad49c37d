// What an answer may make the component write: only the files of its own
// registered events, and nothing that fails once the authority registered.
#include <gtest/gtest.h>

#include "events/kroNFeEventos.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// The signed letter of the public sample, as a batch would carry it.
const std::string kAmostra =
    "fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml";
// Key of the letter in the sample. It must agree with the event cut from that file, and it
// contains the CNPJ that SetUp gives the component.
const std::string kChave = "53181011028793000173550010000066701204276800";

// Stands in for the transport: nothing is sent, and the test decides the answer through resposta.
// Requests add up in posts, while envelope keeps just the last content.
class RespostaVexaX : public test::FakeVexaX {
 public:
  std::string PostSOAP(const std::string& aURL, const std::string& aContent,
                       const std::string& aSoapAction) override {
    // Address and action are joined, so one comparison covers both.
    posts.push_back(aURL + " " + aSoapAction);
    envelope = aContent;
    return resposta;
  }
  std::vector<std::string> posts;
  std::string envelope, resposta;
};

// Builds one answer with the four values that tie it to an event or decide its outcome; the rest
// is constant. Nothing is checked, so a test can pass a malformed key. The element declares no
// namespace and takes it from the root it is put in.
std::string RetEvento(const std::string& aChave, const std::string& aTipo, const std::string& aSeq,
                      const std::string& aCStat) {
  return "<retEvento "
         "versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>1</verAplic><cOrgao>53</cOrgao><cStat>" +
         aCStat + "</cStat><xMotivo>x</xMotivo><chNFe>" + aChave + "</chNFe><tpEvento>" + aTipo +
         "</tpEvento><nSeqEvento>" + aSeq +
         "</nSeqEvento><dhRegEvento>2018-10-05T17:34:40-03:00</dhRegEvento>"
         "<nProt>153180000000001</nProt></infEvento></retEvento>";
}

// The batch status is fixed at 128, so the outcome rests on the cStat inside each retEvento. The
// same envelope serves both layouts under test.
std::string Envelope(const std::string& aRetEventos) {
  return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\"><retEnvEvento versao=\"1.00\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote><tpAmb>1</tpAmb><verAplic>1</"
         "verAplic>"
         "<cOrgao>53</cOrgao><cStat>128</cStat><xMotivo>Lote processado</xMotivo>" +
         aRetEventos + "</retEnvEvento></nfeResultMsg></soap:Body></soap:Envelope>";
}

// Runs each test under two manual versions, with the event component used directly over the fake
// transport. A test sets vexa.resposta, calls a door, then looks at the text returned and at the
// files under Dest.
class RespostaTest : public test::TempDirTest, public ::testing::WithParamInterface<TVersaoManual> {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    const bool v60 = GetParam() == TVersaoManual::vm60;
    // Under vm50a two different schema packages are laid out; under vm60 both entries name the
    // same one.
    test::MontarEsquemas(Dir(), v60 ? "vm60" : "vm50a", {v60 ? "PL_009_V4" : "PL_008i2", "PL_009_V4"});
    // Two services with different endings, so the address posted shows which one was chosen.
    // Neither is contacted, as the fake transport answers.
    WriteFileBytes(
        Dir() + "servidores.ini",
        "[DF]\nnfeRecepcaoEvento4=https://127.0.0.1:1/ev4\nnfeRecepcaoEvento3=https://127.0.0.1:1/ev3\n");
    eventos.SetVersaoManual(GetParam());
    eventos.SetUF("DF");
    eventos.SetUFWS("DF");
    eventos.SeCNPJ("11028793000173");
    eventos.SetArquivoServidoresHom(Dir() + "servidores.ini");
    eventos.SetDiretorioEsquemas(Dir() + "Esquemas/" + (v60 ? "vm60/" : "vm50a/"));
    eventos.SetDiretorioLog(Dir() + "Log/");
    eventos.SetDiretorioXmlDestinatario(Dir() + "Dest/");
    // The error folder is made in advance, while Dest is left out: one test puts a plain file in
    // its place, and Arquivos copes with its absence.
    ForceDirectories(Dir() + "Erro/");
    eventos.SetDiretorioLogErro(Dir() + "Erro/");
    std::string amostra = ReadFileBytes(test::SharedFile(kAmostra));
    // Takes the text from "<evento" through "</evento>", the 9 being the length of that closing
    // tag. The bytes are not altered, so the signature stays with the content it was made for.
    evento = amostra.substr(amostra.find("<evento"), amostra.find("</evento>") + 9 - amostra.find("<evento"));
  }
  // A Dest folder that was not created counts as no files.
  TStringList Arquivos() {
    TStringList l;
    if (DirectoryExists(Dir() + "Dest")) PercorrerArquivos(Dir() + "Dest/", "*", false, l);
    return l;
  }

  RespostaVexaX vexa;
  std::unique_ptr<IkroVexaUtils> utils = CreateVexaUtils();
  TkroEmailSettings mail;
  // Holds pointers to the three members above it. Being declared after them, it is built once they
  // exist and destroyed before them.
  TkroNFeEventos eventos{&vexa, utils.get(), &mail, nullptr, ""};
  std::string evento;
};

TEST_P(RespostaTest, TheBatchGoesToThePublishedActionOfItsLayout) {
  vexa.resposta = Envelope(RetEvento(kChave, "110110", "1", "135"));
  eventos.EnviarCCe("1", evento);
  const bool v60 = GetParam() == TVersaoManual::vm60;
  // Comparing the whole list also proves that there was a single post.
  EXPECT_EQ(vexa.posts,
            std::vector<std::string>{
                v60 ? "https://127.0.0.1:1/ev4 http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/"
                      "nfeRecepcaoEvento"
                    : "https://127.0.0.1:1/ev3 http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento/"
                      "nfeRecepcaoEvento"});
  // Layout 3.10 names the UF in the header.
  EXPECT_EQ(vexa.envelope.find("<cUF>53</cUF>") != std::string::npos, !v60) << vexa.envelope;
}

TEST_P(RespostaTest, OnlyTheAnswersOfItsOwnRegisteredEventsNameFiles) {
  // Another issuer's key, well formed, so it is rejected for not being in the batch and not for
  // its shape.
  const std::string outra = "35210258716523000119550000000573661346317847";
  vexa.resposta = Envelope(RetEvento(outra, "110110", "1", "135") +  // a key the batch never sent
                           RetEvento("../../" + kChave.substr(6), "110110", "1", "135") +  // no key
                           RetEvento(kChave, "110110", "2", "135") +                       // another sequence
                           RetEvento(kChave, "110110", "1", "573") +                       // refused
                           RetEvento(kChave, "110110", "1", "135"));                       // its own
  // One event went out and five answers come back; just the last of them matches by key, kind and
  // sequence and is registered.
  const std::string resposta = eventos.EnviarCCe("1", evento);
  // The filter concerns files alone: the caller still receives all five answers.
  EXPECT_EQ(RetEventosDaResposta(resposta).size(), 5u);
  TStringList arquivos = Arquivos();
  ASSERT_EQ(arquivos.Count(), 1) << arquivos.Text();
  EXPECT_EQ(arquivos[0], Dir() + "Dest/" + kChave + "-cce.xml");
  // The answer for sequence 2 has the same key and so could lead to the same file name. Reading
  // the sequence inside shows which answer was filed.
  EXPECT_EQ(IdentidadeEvento(RetEventosDaResposta(ReadFileBytes(arquivos[0])).at(0)).nSeqEvento, "1");
}

TEST_P(RespostaTest, AFileThatCannotBeWrittenDoesNotHideTheAnswer) {
  // A plain file named Dest makes it impossible to create a folder of that name.
  WriteFileBytes(Dir() + "Dest", "a file where the folder should be");
  vexa.resposta = Envelope(RetEvento(kChave, "110110", "1", "135"));
  std::string resposta;
  // By now the authority has registered the event. An exception here would cost the caller the
  // answer, so the failure goes to the error log instead.
  ASSERT_NO_THROW(resposta = eventos.EnviarCCe("1", evento));
  EXPECT_EQ(IdentidadeEvento(RetEventosDaResposta(resposta).at(0)).chNFe, kChave);
  EXPECT_NE(ReadFileBytes(Dir() + "Erro/nfeeventos_exception.log")
                .find("Não foi possível gerar o XML Destinatário"),
            std::string::npos);
}

TEST_P(RespostaTest, WithTheLogsInMemoryNothingIsFiled) {
  // The event component shares this utils object, so the switch takes effect on the send below.
  utils->SetSaveLogToFile(false);
  vexa.resposta = Envelope(RetEvento(kChave, "110110", "1", "135"));
  eventos.EnviarCCe("1", evento);
  EXPECT_EQ(Arquivos().Count(), 0);
}

// An unsigned event of any kind, as a send log carries it.
std::string Evento(const std::string& aChave, const std::string& aTipo, const std::string& aSeq) {
  // The sequence in the Id is a "0" put before aSeq, which gives two digits for 1 to 9; "12" would
  // become "012".
  return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"ID" + aTipo +
         aChave + "0" + aSeq + "\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb><CNPJ>11028793000173</CNPJ><chNFe>" +
         aChave + "</chNFe><dhEvento>2018-10-05T17:34:40-03:00</dhEvento><tpEvento>" + aTipo +
         "</tpEvento><nSeqEvento>" + aSeq +
         "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>x</descEvento>"
         "</detEvento></infEvento></evento>";
}

// Each recipient door writes its file only from the answer that registers
// the event of its own send log.
TEST_P(RespostaTest, RecipientDoorsWriteOnlyFromTheEventsOwnRegistration) {
  using Porta = std::string (TkroNFeEventos::*)(const std::string&, const std::string&, const std::string&,
                                                const std::string&);
  // The door is held as a member pointer, so the three doors run through the same checks. They
  // share one signature: event Id, send log, answer, target file.
  struct Caso {
    const char* nome;
    Porta porta;
    const char* tipo;
    const char* registro;  // the status its authority answers
  };
  const std::string outra = "35210258716523000119550000000573661346317847";
  // The registering status differs by kind: 135 for the CC-e, 136 for the other two.
  for (const Caso& c : {Caso{"CCe", &TkroNFeEventos::GerarXMLCCeDestinatario, "110110", "135"},
                        Caso{"manifestação", &TkroNFeEventos::GerarXMLManifestoDestinatario, "210200", "136"},
                        Caso{"EPEC", &TkroNFeEventos::GerarXMLEPECDestinatario, "110140", "136"}}) {
    SCOPED_TRACE(c.nome);
    const std::string envio = Evento(kChave, c.tipo, "1");
    const std::string id = std::string("ID") + c.tipo + kChave + "01";
    const std::string destino = Dir() + "Dest/" + c.nome + ".xml";
    struct Resposta {
      std::string texto;
      const char* diz;  // what the refusal names besides the key
    };
    // Four answers that must not file anything: another key's registration; that same one beside a
    // refusal of this event; this key with sequence 2; this key with another kind. In the second,
    // the message has to give the event's own 573, which shows that the 135 of the other key was
    // not taken for it.
    for (const Resposta& r :
         {Resposta{Envelope(RetEvento(outra, c.tipo, "1", "135")), "não traz o retEvento"},
          Resposta{Envelope(RetEvento(outra, c.tipo, "1", "135") + RetEvento(kChave, c.tipo, "1", "573")),
                   "573"},
          Resposta{Envelope(RetEvento(kChave, c.tipo, "2", "135")), "não traz o retEvento"},
          Resposta{Envelope(RetEvento(kChave, "110111", "1", "135")), "não traz o retEvento"}}) {
      SCOPED_TRACE(r.texto);
      // A missing exception fails here too, as there would be no message holding the key.
      const std::string erro = test::MessageOf<EkroEventoXmlDestinatario>(
          [&] { (eventos.*c.porta)(id, envio, r.texto, destino); });
      EXPECT_NE(erro.find(kChave), std::string::npos) << erro;
      EXPECT_NE(erro.find(r.diz), std::string::npos) << erro;
      EXPECT_FALSE(FileExists(destino));
    }
    // A door never files an event of another kind, registered or not.
    const std::string cancelamento = Evento(kChave, "110111", "1");
    // Event, Id and answer agree with each other and the status is 135, so the kind is the one
    // thing left to refuse.
    EXPECT_NE(test::MessageOf<EkroEventoXmlDestinatario>([&] {
                (eventos.*c.porta)("ID110111" + kChave + "01", cancelamento,
                                   Envelope(RetEvento(kChave, "110111", "1", "135")), destino);
              }).find("110111"),
              std::string::npos);
    EXPECT_FALSE(FileExists(destino));

    // Its own registration after another key's: that one is filed.
    const std::string resposta =
        Envelope(RetEvento(outra, c.tipo, "1", "573") + RetEvento(kChave, c.tipo, "1", c.registro));
    // Made ahead of the one call in this round that is expected to write.
    ForceDirectories(Dir() + "Dest");
    const std::string texto = (eventos.*c.porta)(id, envio, resposta, destino);
    ASSERT_TRUE(FileExists(destino));
    const std::vector<std::string> rets = RetEventosDaResposta(ReadFileBytes(destino));
    // The response held two answers, so a count of one shows that the other key's was left out of
    // the file.
    ASSERT_EQ(rets.size(), 1u) << texto;
    EXPECT_EQ(IdentidadeEvento(rets[0]).chNFe, kChave);
    // The refused answer stands first in the response; a door reading the first cStat would have
    // found 573.
    EXPECT_EQ(IdentidadeEvento(rets[0]).cStat, c.registro);
    DeleteFile(destino);
  }
}

TEST_P(RespostaTest, TheAuthorisedCheckPairsEachEventWithItsOwnAnswer) {
  // Joins an event and whatever answers the test gives under one root, whose default namespace the
  // answers inherit. Pairs that do not belong together can be made this way.
  auto proc = [&](const std::string& aEvento, const std::string& aRet) {
    return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">" + aEvento + aRet +
           "</procEventoNFe>";
  };
  const std::string outra = "35210258716523000119550000000573661346317847";
  const std::string cce = Evento(kChave, "110110", "1");
  EXPECT_TRUE(eventos.CheckXmlAutorizado(proc(cce, RetEvento(kChave, "110110", "1", "135"))));
  EXPECT_FALSE(eventos.CheckXmlAutorizado(proc(cce, RetEvento(outra, "110110", "1", "135"))));
  // The document holds a registration and an answer to this event, but they are not the same
  // answer, so it does not count as authorised.
  EXPECT_FALSE(eventos.CheckXmlAutorizado(
      proc(cce, RetEvento(outra, "110110", "1", "135") + RetEvento(kChave, "110110", "1", "573"))));
  // For a cancellation 155 is accepted as well as 135.
  EXPECT_TRUE(eventos.CheckXmlAutorizado(
      proc(Evento(kChave, "110111", "1"), RetEvento(kChave, "110111", "1", "155"))));

  // The CC-e print doors take a registered CC-e only, and say why not.
  const std::string cancelamento =
      proc(Evento(kChave, "110111", "1"), RetEvento(kChave, "110111", "1", "135"));
  // This cancellation is itself registered, so the refusal can only be about its kind, which the
  // message names.
  EXPECT_NE(test::MessageOf<EkroEventoCheckParams>([&] {
              eventos.ImprimirCCe(cancelamento, "");
            }).find("não é uma CCe (tpEvento 110111)"),
            std::string::npos);
  EXPECT_NE(test::MessageOf<EkroEventoCheckParams>([&] {
              eventos.VisualizarCCe(cancelamento);
            }).find("não é uma CCe"),
            std::string::npos);
  // The kind is right this time and the answer belongs to another key, so the message is about
  // authorisation.
  EXPECT_EQ(test::MessageOf<EkroEventoCheckParams>(
                [&] { eventos.ExportarCCe(proc(cce, RetEvento(outra, "110110", "1", "135")), "x.pdf"); }),
            "A CCe não está Autorizada.");
}

// Both manual versions run the whole suite, which is why the tests branch on GetParam() where the
// layouts differ.
INSTANTIATE_TEST_SUITE_P(Manuais, RespostaTest, ::testing::Values(TVersaoManual::vm60, TVersaoManual::vm50a),
                         [](const auto& info) {
                           // The returned text becomes part of the test name, where GoogleTest
                           // takes letters, digits and underscores.
                           return info.param == TVersaoManual::vm60 ? "vm60" : "vm50a";
                         });

}  // namespace
}  // namespace kro
