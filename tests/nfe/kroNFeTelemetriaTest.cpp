// Telemetry of the operations and the three failure patterns.
#include <gtest/gtest.h>

#include "kroNFeFakes.h"

namespace kro {
namespace {

using TelemetriaTest = test::NFeTest;

// Two conditions must hold before a line is written: a log folder that is not empty, and
// diagnostic mode switched on. The test closes each in turn and then opens both.
TEST_F(TelemetriaTest, NoTelemetryUntilTheLogFolderIsSetOrWhenSwitchedOff) {
  TkroNFe nfe;
  nfe.SendTelemetryPing("StatusDoServico");
  // Makes the next step meaningful: with a default stored, setting the folder to empty has
  // something to clear, and telemetry must stay off afterwards.
  nfe.DiretorioLog();  // reading stores the default
  nfe.SetDiretorioLog("");
  nfe.SendTelemetryPing("StatusDoServico");
  EXPECT_TRUE(telemetria.lines.empty());
  nfe.SetDiretorioLog("/logs");
  nfe.SetDiagnosticMode(false);
  nfe.SendTelemetryPing("StatusDoServico");
  EXPECT_TRUE(telemetria.lines.empty());
  nfe.SetDiagnosticMode(true);
  nfe.SendTelemetryPing("StatusDoServico");
  nfe.SendTelemetryException("StatusDoServico", "EkroNFeException", "x");
  nfe.SetCNPJ("12345678000195");
  nfe.SendTelemetryException("StatusDoServico", "EkroNFeException", "x");
  // Fields are separated by "|". A ping leaves the CNPJ field empty, while a failure reported
  // before a CNPJ is set fills it with 14 zeros. The class name follows the operation after a dot,
  // and the exception text "x" is not recorded.
  EXPECT_EQ(telemetria.lines,
            (std::vector<std::string>{
                "/logs\\diagnosticmode\\nfe\\|||NFE|FULL|StatusDoServico|11.1.65.6282",
                "/logs\\diagnosticmode\\nfe\\||00000000000000|NFE|FULL|StatusDoServico.EkroNFeException|11.1."
                "65.6282",
                "/logs\\diagnosticmode\\nfe\\||12345678000195|NFE|FULL|StatusDoServico.EkroNFeException|"
                "11.1.65.6282"}));
}

TEST_F(TelemetriaTest, ARecorderThatFailsLeavesALineAndNothingElse) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  telemetria.failure = "disco cheio";
  // Fixed so that the log line can be compared whole: 9 March 2024, 14:05:33 and 7 ms becomes
  // "09/03/2024 14:05:33:007", with the milliseconds padded to three digits.
  SetClock([] { return TDateTime::Encode(2024, 3, 9, 14, 5, 33, 7, std::chrono::minutes(-180)); });
  int result = nfe.ExecutarPadraoC("ObterAlgo", [] { return 7; });
  // The value of the operation comes back even though its telemetry failed.
  EXPECT_EQ(result, 7);
  std::string log = ReadFileBytes(Dir() + "LogErro/nfe_exception.log");
  EXPECT_EQ(log, "[09/03/2024 14:05:33:007] " + std::to_string(GetCurrentThreadId()) +
                     " - TkroNFe : Ocorreu um problema ao enviar dados para telemetria: disco cheio\r\n");
}

TEST_F(TelemetriaTest, PatternCReportsTheCaughtClassAndRaisesItUnchanged) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  EXPECT_THROW(nfe.ExecutarPadraoC("ListarLogs", [&] { throw EkroNFeCheckParams("falta", ""); }),
               EkroNFeCheckParams);
  // An exception from outside the component's own classes is reported as plain "Exception", yet
  // leaves with its original type.
  EXPECT_THROW(nfe.ExecutarPadraoC("Outra", [] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"ListarLogs", "ListarLogs.EkroNFeCheckParams",
                                                         "Outra", "Outra.Exception"}));
}

TEST_F(TelemetriaTest, PatternAPrefixesTheExchangeFailureOnly) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  const std::string prefix = "Erro ao consultar status do serviço: ";
  try {
    // Two layers work together: Trocar turns a failure of the exchange into an EkroNFeException
    // with the prefix, and ExecutarPadraoA reports and raises whatever comes out. Telemetry thus
    // names the converted class and not EkroVexaException.
    nfe.ExecutarPadraoA("StatusDoServico", [&] {
      return nfe.Trocar(prefix, []() -> std::string { throw EkroVexaException("timeout"); });
    });
    FAIL();
  } catch (const EkroNFeException& e) {
    // The handler would also accept a derived class, so the exact class is checked by name.
    EXPECT_STREQ(e.ClassName(), "EkroNFeException");
    EXPECT_EQ(e.Message(), "Erro ao consultar status do serviço: timeout");
  }
  // A check before the exchange raises its own class and message.
  try {
    nfe.ExecutarPadraoA("StatusDoServico", [&] {
      // Thrown outside Trocar, so no prefix is added. The return after it never runs, but it gives
      // the lambda its return type.
      throw EkroCertStoreException("sem certificado", "");
      return nfe.Trocar(prefix, [] { return std::string(); });
    });
    FAIL();
  } catch (const EkroCertStoreException& e) {
    EXPECT_EQ(e.Message(), "sem certificado");
  }
  EXPECT_EQ(nfe.ExecutarPadraoA("StatusDoServico", [&] { return nfe.Trocar(prefix, [] { return 3; }); }), 3);
  // Three calls leave five events: a ping for each, plus one entry for each of the two failures.
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{
                                   "StatusDoServico", "StatusDoServico.EkroNFeException", "StatusDoServico",
                                   "StatusDoServico.EkroCertStoreException", "StatusDoServico"}));
}

TEST_F(TelemetriaTest, PatternBRaisesThePrefixedMessageUnderTheBaseClass) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  try {
    // Unlike pattern A, the prefix covers everything the operation raises, and the class is
    // replaced by the base one.
    nfe.ExecutarPadraoB("InutilizarNF", "Erro ao inutilizar NF-e: ", [] {
      throw EkroNFeAddressException("Servidor para X não definido", "");
    });
    // This handler has to precede the one for the base class, which would otherwise catch the
    // derived exception and hide the mistake.
    FAIL();
  } catch (const EkroNFeAddressException&) {
    FAIL() << "the caught class must not leave";
  } catch (const EkroNFeException& e) {
    EXPECT_STREQ(e.ClassName(), "EkroNFeException");
    EXPECT_EQ(e.Message(), "Erro ao inutilizar NF-e: Servidor para X não definido");
  }
  // The class reported is the one raised, not EkroNFeAddressException, which was caught.
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"InutilizarNF", "InutilizarNF.EkroNFeException"}));
}

TEST_F(TelemetriaTest, OperationsOfTheCorePingAndReport) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  // The lookup ignores case; "AN" below has no code and raises.
  EXPECT_EQ(nfe.ObterCodigoUF("sp"), 35);
  EXPECT_EQ(nfe.ObterCodigoUF("TO"), 17);
  try {
    nfe.ObterCodigoUF("AN");
    FAIL();
  } catch (const EkroNFeException& e) {
    EXPECT_EQ(e.Message(), "UF AN não encontrada.");
  }
  try {
    nfe.ValidarLoteItem("1", "");
    FAIL();
  } catch (const EkroNFeDeprecatedException& e) {
    EXPECT_EQ(e.Message(),
              "O método ValidarLoteItem está obsoleto. Utilize: ValidarLoteParaEnvio ou AuditarXml");
  }
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"ObterCodigoUF", "ObterCodigoUF", "ObterCodigoUF",
                                                         "ObterCodigoUF.EkroNFeException", "ValidarLoteItem",
                                                         "ValidarLoteItem.EkroNFeDeprecatedException"}));
}

TEST_F(TelemetriaTest, CertificateOperations) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  nfe.GetVexa();
  vexa->certificates = {"A", "B"};
  TStringList list;
  // An old entry that must be gone afterwards: the list is replaced, not extended.
  list.Add("velha");
  nfe.ListarCertificados(&list);
  EXPECT_EQ(list.Text(), "A\r\nB\r\n");
  // The null check runs inside the operation, so the events below hold both a ping and a failure
  // for it.
  EXPECT_THROW(nfe.ListarCertificados(nullptr), EkroCheckParams);
  vexa->listFailure = "loja fechada";
  EXPECT_THROW(nfe.ListarCertificados(&list), EkroCertStoreException);
  EXPECT_TRUE(nfe.RemoverCertificado("A"));
  vexa->expiration = TDateTime::Encode(2030, 1, 2);
  EXPECT_EQ(nfe.GetVencimentoCertificado(), TDateTime::Encode(2030, 1, 2));
  vexa->checkFailure = "senha errada";
  try {
    nfe.CheckCertificate();
    FAIL();
  } catch (const EkroCertStoreException& e) {
    EXPECT_EQ(e.Message(), "senha errada");
  }
  // No certificate file pushed: nothing to remove.
  vexa->removed.clear();
  nfe.RemoveCertificadoConfiguradoPorPath();
  EXPECT_TRUE(vexa->removed.empty());
  nfe.SetCaminhoCertificado("/c/a.pfx");
  nfe.NomeCertificado().Clear();
  vexa->checkFailure.clear();
  // Called again after the certificate path is set, so that the changed settings reach vexa before
  // the removal asks for them.
  nfe.GetVexa();
  // The component's own name was cleared above, so the name removed can only be the one held by
  // the vexa settings.
  vexa->http.name = "DO ARQUIVO";
  nfe.RemoveCertificadoConfiguradoPorPath();
  EXPECT_EQ(vexa->removed, std::vector<std::string>{"DO ARQUIVO"});
  // CheckCertificate appears only with its failure, without a ping before it. The removal by path
  // that had nothing to remove left no event, so the two RemoverCertificado entries belong to the
  // explicit removal and to the last call.
  EXPECT_EQ(
      telemetria.events,
      (std::vector<std::string>{
          "ListarCertificados", "ListarCertificados", "ListarCertificados.EkroCheckParams",
          "ListarCertificados", "ListarCertificados.EkroCertStoreException", "RemoverCertificado",
          "GetVencimentoCertificado", "CheckCertificate.EkroCertStoreException", "RemoverCertificado"}));
}

}  // namespace
}  // namespace kro
