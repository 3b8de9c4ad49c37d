// Service status, protocol query and register query of the component, and
// how every query and the voiding fail.
#include <gtest/gtest.h>

#include "kroNFeEnvioTest.h"
#include "kroNFeStatusTest.h"

namespace kro {
namespace {

using test::Envelope;

const std::string N = NFeNamespace;
// The issuer inside the key, 12345678000195, is the CNPJ that Configure gives the component.
const std::string kChave = "35240112345678000195550010000000101000000108";
const std::string kStatus = "<retConsStatServ xmlns=\"" + N +
                            "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_1</verAplic><cStat>107</cStat>"
                            "<xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF></retConsStatServ>";

// Tests here share one pattern: configure a component, call GetVexa so that cap exists, script cap
// with an answer or a failure, run the operation, then compare the returned document, the captured
// post, the log files and the telemetry. No network is involved, since cap answers each post
// itself.
class StatusTest : public test::OperacoesTest {};

TEST_F(StatusTest, StatusLogsTheRequestAndTheAnswerDocument) {
  TkroNFe nfe;
  Configure(nfe);
  std::vector<std::string> conteudos;
  // Only the kind is kept, which is enough to check that the request is reported before the
  // answer.
  nfe.SetOnLogContent([&](const std::string& k, const std::string&, const std::string&, const std::string&) {
    conteudos.push_back(k);
  });
  // Makes the services object now; until then cap is null and cannot be given an answer.
  nfe.GetVexa();
  cap->answer = Envelope(kStatus);
  std::string resposta = nfe.StatusDoServico();
  // The path starts at the root, so it matches only if the operation has stripped the SOAP
  // envelope from the answer.
  EXPECT_EQ(Select(resposta, "/*[local-name()='retConsStatServ']/*[local-name()='cStat']"), "107");
  // The host comes from the UF and the final 4 from manual vm60; under vm50a the services end in
  // 3.
  EXPECT_EQ(cap->url, "https://sp.test/NfeStatusServico4");
  EXPECT_EQ(Select(cap->content, "//*[local-name()='consStatServ']/*[local-name()='cUF']"), "35");
  ASSERT_EQ(Logs("ped-sta").size(), 1u);
  ASSERT_EQ(Logs("sta").size(), 1u);
  EXPECT_NE(ReadFileBytes(Logs("sta")[0]).find("<cStat>107</cStat>"), std::string::npos);
  EXPECT_EQ(conteudos, (std::vector<std::string>{"ped-sta", "sta"}));
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"StatusDoServico"}));
}

// A single query puts two ConsultarNF events in telemetry, unlike the status query with its one.
TEST_F(StatusTest, ProtocolQueryPingsTwiceAndLogsAfterTheExchange) {
  TkroNFe nfe;
  Configure(nfe, TVersaoManual::vm50a);
  nfe.GetVexa();
  const std::string sit = "<retConsSitNFe xmlns=\"" + N +
                          "\" versao=\"3.10\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>217</cStat>"
                          "<xMotivo>Rejeicao</xMotivo><cUF>35</cUF><chNFe>" +
                          kChave + "</chNFe></retConsSitNFe>";
  cap->answer = Envelope(sit);
  std::string resposta = nfe.ConsultarNF(kChave);
  EXPECT_EQ(Select(resposta, "/*[local-name()='retConsSitNFe']/*[local-name()='cStat']"), "217");
  EXPECT_EQ(cap->url, "https://sp.test/NfeConsulta3");
  EXPECT_EQ(Select(cap->content, "//*[local-name()='chNFe']"), kChave);
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"ConsultarNF", "ConsultarNF"}));
  ASSERT_EQ(Logs("ped-sit").size(), 1u);
  ASSERT_EQ(Logs("sit").size(), 1u);
  // The log's file name carries the key, so the answer for a note can be found by name.
  EXPECT_NE(Logs("sit")[0].find(kChave), std::string::npos);

  // Logs off: no file at all, the host still sees the contents.
  std::vector<std::string> conteudos;
  // Set only after the first query, so the list holds just the contents of the second.
  nfe.SetOnLogContent([&](const std::string& k, const std::string&, const std::string&, const std::string&) {
    conteudos.push_back(k);
  });
  nfe.SetSalvarLogsEmDisco(false);
  nfe.ConsultarNF(kChave);
  // The one file is from the first query; the second added none.
  EXPECT_EQ(Logs("sit").size(), 1u);
  EXPECT_EQ(conteudos, (std::vector<std::string>{"ped-sit", "sit"}));
}

// A note sent by this component (index file and batch log in place) gets its
// distribution file from the protocol query when authorised or denied.
TEST_F(StatusTest, ProtocolQueryBuildsTheDistributionFileOfAProcessedNote) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  const std::string k = test::Chave(7);
  ForceDirectories(Dir() + "Log/");
  // Written by hand in place of a real sending: the signed note that the distribution file needs
  // is taken from this batch.
  WriteFileBytes(Dir() + "Log/lote-env-lot.xml",
                 "<enviNFe xmlns=\"" + N + "\" versao=\"4.00\"><idLote>1</idLote><indSinc>0</indSinc>" +
                     test::NotaAssinada(k) + "</enviNFe>");
  // The same status goes into the answer and into the protocol within it, so the two cannot
  // disagree.
  auto resposta = [&](const std::string& aCStat) {
    return Envelope("<retConsSitNFe xmlns=\"" + N +
                    "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP</verAplic>" + "<cStat>" + aCStat +
                    "</cStat><xMotivo>x</xMotivo><cUF>35</cUF><chNFe>" + k + "</chNFe>" +
                    test::Protocolo(k, aCStat) + "</retConsSitNFe>");
  };
  // A distribution file needs both a processed status and logs on disk. Status 150 with logs off
  // builds nothing, with logs on it gives -nfe.xml; 302 gives -den.xml, and the rejection 217
  // gives nothing even with logs on.
  struct {
    const char* cStat;
    bool logs;
    const char* arquivo;  // built, or nullptr
  } casos[] = {
      {"217", true, nullptr}, {"150", false, nullptr}, {"150", true, "-nfe.xml"}, {"302", true, "-den.xml"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cStat);
    // Clears the file built by the previous case, which would otherwise satisfy or spoil the
    // checks of this one.
    std::filesystem::remove_all(nfe.DiretorioXmlDestinatario());
    // The index file is named by the bare key and points to the batch log by its file name,
    // without a folder.
    WriteFileBytes(nfe.DiretorioXmlDestinatario() + k, "env-lot=lote-env-lot.xml");
    nfe.SetSalvarLogsEmDisco(c.logs);
    cap->answer = resposta(c.cStat);
    nfe.ConsultarNF(k);
    // Both suffixes are checked each time, so a file of the wrong kind fails the case too.
    for (const char* sufixo : {"-nfe.xml", "-den.xml"}) {
      bool esperado = c.arquivo && std::string(c.arquivo) == sufixo;
      EXPECT_EQ(FileExists(nfe.DiretorioXmlDestinatario() + k + sufixo), esperado) << sufixo;
    }
  }
  // The last case was 302 and its folder has not been cleared, so its file can still be read.
  EXPECT_NE(ReadFileBytes(nfe.DiretorioXmlDestinatario() + k + "-den.xml").find("<cStat>302</cStat>"),
            std::string::npos);
}

TEST_F(StatusTest, AKeyWithAccentsIsRefusedBeforeAnythingIsPosted) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  try {
    // The accent takes the place of the last of the 44 digits.
    nfe.ConsultarNF("3524011234567800019555001000000010100000010á");
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(),
              "ID da Nota não pode conter acentos: 3524011234567800019555001000000010100000010á");
  }
  EXPECT_EQ(cap->posts, 0);
  // A failed operation is reported under its name followed by the class of the exception.
  EXPECT_EQ(telemetria.events.back(), "ConsultarNF.EkroNFeCheckParams");
}

// The query works under MG for the length of the exchange, then the component must be back on SP.
// If the change stayed, later operations would go to the wrong state.
TEST_F(StatusTest, RegisterQueryOfAnotherUFGoesThereAndTheSnapshotComesBack) {
  TkroNFe nfe;
  Configure(nfe, TVersaoManual::vm50a);
  nfe.GetVexa();
  const std::string cad = "<retConsCad xmlns=\"" + N + "\" versao=\"2.00\"><infCons><cStat>111</cStat>" +
                          "</infCons></retConsCad>";
  cap->answer = Envelope(cad);
  std::string resposta = nfe.ConsultarCadastro("0620000000000", "IE", "MG");
  EXPECT_EQ(cap->url, "https://mg.test/CadConsulta3");
  // 31 is the code of MG; the header has to follow the UF asked for, not the component's 35.
  EXPECT_EQ(Select(cap->content, "//*[local-name()='nfeCabecMsg']/*[local-name()='cUF']"), "31");
  EXPECT_EQ(Select(cap->content, "//*[local-name()='infCons']/*[local-name()='UF']"), "MG");
  EXPECT_EQ(Select(cap->content, "//*[local-name()='infCons']/*[local-name()='IE']"), "0620000000000");
  EXPECT_NE(resposta.find("<cStat>111</cStat>"), std::string::npos);
  EXPECT_EQ(nfe.NFeData().UF, "SP");
  EXPECT_EQ(nfe.NFeData().LocalCode, "35");
  EXPECT_EQ(Logs("ped-cad").size(), 1u);
  ASSERT_EQ(Logs("cad").size(), 1u);
  EXPECT_NE(Logs("cad")[0].find("0620000000000"), std::string::npos);
  // A successful query is reported as ConsultaCadastro, while its failures begin with
  // ConsultarCadastro. Both spellings are expected by these tests.
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"ConsultaCadastro"}));

  // Also when the exchange fails; and an empty UF is the component's.
  cap->answer = test::SoapFault("fora do ar");
  // The values must be put back when the exchange throws as well as when it returns.
  EXPECT_THROW(nfe.ConsultarCadastro("12345678000195", "CNPJ", "MG"), EkroNFeException);
  EXPECT_EQ(nfe.NFeData().UF, "SP");
  EXPECT_EQ(nfe.NFeData().LocalCode, "35");
  cap->answer = Envelope(cad);
  nfe.ConsultarCadastro("12345678000195", "CNPJ", "");
  EXPECT_EQ(cap->url, "https://sp.test/CadConsulta3");
}

// The digit count is exact for CNPJ and CPF and only a minimum for IE. The whole message is
// compared, so it must come without the prefix that failed exchanges carry.
TEST_F(StatusTest, RegisterQueryChecksTheDocumentByItsKind) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  struct {
    const char* documento;
    const char* tipo;
    std::string mensagem;
  } casos[] = {
      {"1234567800019", "CNPJ", "O CNPJ 1234567800019 deve conter exatamente 14 dígitos."},
      {"1234567890", "CPF", "O CPF 1234567890 deve conter exatamente 11 dígitos."},
      {"12", "IE", "A Inscrição Estadual 12 deve conter pelo menos 3 dígitos."},
      // The kind is compared with its letter case.
      {"12345678000195", "cnpj", "Tipo de Documento: cnpj inválido. Informe: [CNPJ, CPF ou IE]"},
  };
  for (const auto& c : casos) {
    try {
      nfe.ConsultarCadastro(c.documento, c.tipo, "SP");
      ADD_FAILURE() << c.tipo;
    } catch (const EkroCheckParams& e) {
      EXPECT_EQ(e.Message(), c.mensagem);
    }
    EXPECT_EQ(telemetria.events.back(), "ConsultarCadastro.EkroCheckParams");
  }
  // Counted over all four calls: none of them reached the authority.
  EXPECT_EQ(cap->posts, 0);
}

// Every operation that asks the authority, and every way its exchange can
// fail: the host gets EkroNFeException with the operation's prefix and the
// cause, and telemetry hears of it.
TEST_F(StatusTest, EveryFailedExchangeRaisesWithThePrefixAndIsReported) {
  // The name doubles as the start of the expected telemetry event, so it must match the
  // component's spelling.
  struct TOperacao {
    const char* nome;
    const char* prefixo;
    std::function<void(TkroNFe&)> chamar;
  };
  const TOperacao operacoes[] = {
      {"StatusDoServico", "Erro ao consultar status do serviço: ", [](TkroNFe& n) { n.StatusDoServico(); }},
      {"ConsultarNF", "Erro ao consultar NF-e: ", [](TkroNFe& n) { n.ConsultarNF(kChave); }},
      {"ConsultarCadastro", "Erro ao consultar cadastro: ",
       [](TkroNFe& n) { n.ConsultarCadastro("12345678000195", "CNPJ", "SP"); }},
      {"InutilizarNF", "Erro ao inutilizar NF-e: ",
       [](TkroNFe& n) {
         n.InutilizarNF("", "24", "12345678000195", "55", "1", "10", "20", "Falha no sistema emissor");
       }},
  };
  // The preparation acts on the services object of the component under test, so it can run only
  // after GetVexa.
  struct TFalha {
    const char* nome;
    std::function<void(test::CapturingVexa&)> preparar;
    std::string causa;
  };
  // Timeout and refused throw from the post, while the next three return a text that the operation
  // itself must reject. The address row leaves cap alone, because its failure lies in the servers
  // file.
  const TFalha falhas[] = {
      {"timeout",
       [](test::CapturingVexa& v) {
         v.failure = [] {
           throw EkroVexaException("Tempo limite de 50 ms esgotado na comunicação com sp.test");
         };
       },
       "Tempo limite de 50 ms esgotado"},
      {"refused",
       [](test::CapturingVexa& v) {
         v.failure = [] { throw EkroVexaException("Falha na comunicação com sp.test: Connection refused"); };
       },
       "Connection refused"},
      {"fault", [](test::CapturingVexa& v) { v.answer = test::SoapFault("Servidor indisponivel"); },
       "Servidor indisponivel"},
      {"malformed", [](test::CapturingVexa& v) { v.answer = "<html><body>502 Bad Gateway"; },
       "não é um XML válido"},
      {"100,000 attributes on one element",
       [](test::CapturingVexa& v) {
         // Attributes a0 to a99999 all have different names, so the refusal cannot be blamed on a
         // repeated attribute. The status 107 inside must not let the answer pass.
         std::string doc = "<retConsStatServ xmlns=\"" + N + "\" versao=\"4.00\"";
         for (int i = 0; i < 100000; ++i) doc += " a" + std::to_string(i) + "=\"1\"";
         v.answer = Envelope(doc + "><cStat>107</cStat></retConsStatServ>");
       },
       "não é um XML válido"},
      {"address", [](test::CapturingVexa&) {}, "não definido no arquivo"},
  };
  // Each of the four operations meets each of the six failures with a component of its own, which
  // makes 24 runs.
  for (const auto& op : operacoes)
    for (const auto& f : falhas) {
      SCOPED_TRACE(std::string(op.nome) + " " + f.nome);
      // For the address row the section exists but holds no services. The file is written in each
      // turn because that row would otherwise leave it empty for the next operation.
      WriteFileBytes(Dir() + "h.ini", std::string(f.nome) == "address" ? "[SP]\n" : Servers({"SP"}));
      // Removes logs of earlier turns, so that the last check sees only what this turn wrote.
      std::filesystem::remove_all(Dir() + "Log");
      telemetria.events.clear();
      TkroNFe nfe;
      Configure(nfe);
      nfe.GetVexa();
      f.preparar(*cap);
      try {
        op.chamar(nfe);
        ADD_FAILURE() << "no failure";
      } catch (const EkroNFeException& e) {
        // The catch would also take a derived class, so the exact class is compared.
        EXPECT_STREQ(e.ClassName(), "EkroNFeException");
        EXPECT_EQ(e.Message().rfind(op.prefixo, 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find(f.causa), std::string::npos) << e.Message();
      }
      EXPECT_EQ(telemetria.events.back(), std::string(op.nome) + ".EkroNFeException");
      // No answer log for a failed exchange.
      for (const char* k : {"sta", "sit", "cad", "inu"}) EXPECT_TRUE(Logs(k).empty()) << k;
    }
}

// Only failures of the exchange are turned into EkroNFeException with a prefix. A certificate
// problem found beforehand reaches the host with its own class and its message unchanged.
TEST_F(StatusTest, ChecksBeforeTheExchangeKeepTheirClass) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  cap->checkFailure = "certificado vencido";
  try {
    nfe.StatusDoServico();
    FAIL();
  } catch (const EkroCertStoreException& e) {
    EXPECT_EQ(e.Message(), "certificado vencido");
  }
  EXPECT_EQ(telemetria.events.back(), "StatusDoServico.EkroCertStoreException");
  EXPECT_EQ(cap->posts, 0);
  // A missing servers file is the configuration's fault, not the exchange's.
  cap->checkFailure.clear();
  // Compare the address row above: a file without the address fails as an exchange, a file that
  // does not exist fails as configuration.
  nfe.SetArquivoServidoresHom("nao-existe.ini");
  EXPECT_THROW(nfe.StatusDoServico(), EkroNFeConfigException);
}

}  // namespace
}  // namespace kro
