// Lifecycle, properties and outside objects of the NF-e component.
#include <gtest/gtest.h>

#include "kroNFeFakes.h"

namespace kro {
namespace {

using test::NFeTest;

using ComponentTest = NFeTest;

// Pins the values a host gets without setting anything. A changed default alters the behaviour of
// hosts that rely on it, so it should be changed here on purpose.
TEST_F(ComponentTest, NewComponentDefaults) {
  TkroNFe nfe;
  EXPECT_EQ(nfe.VersaoManual(), TVersaoManual::vm60);
  EXPECT_EQ(nfe.Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_EQ(nfe.ModoOperacao(), TModoOperacao::moNormal);
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckMemory);
  EXPECT_EQ(nfe.EntregaXML(), TEntregaXML::exEmail);
  EXPECT_TRUE(nfe.SalvarLogsEmDisco());
  EXPECT_TRUE(nfe.AnexarDanfePDF());
  EXPECT_TRUE(nfe.AtualizarArquivoServidores());
  EXPECT_TRUE(nfe.DiagnosticMode());
  EXPECT_FALSE(nfe.DanfeSimplificado());
  EXPECT_FALSE(nfe.ValidarEsquemaAntesEnvio());
  EXPECT_EQ(nfe.MaxSizeLoteEnvio(), 500);
  EXPECT_EQ(nfe.TimeOut(), 0);
  EXPECT_EQ(nfe.Versao(), "11.1.65.6282");
  // The setter exists but has no effect: the version stays what the component reports.
  nfe.SetVersao("1.0");
  EXPECT_EQ(nfe.Versao(), "11.1.65.6282");
  EXPECT_EQ(nfe.CaracteresRemoverAcentos(), "áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª");
  EXPECT_TRUE(nfe.UF().empty());
  EXPECT_TRUE(nfe.SectionINI().empty());
  EXPECT_TRUE(nfe.HttpLibs().empty());
  EXPECT_EQ(nfe.ComponenteTessara(), nullptr);
  EXPECT_EQ(nfe.OstrelSettings(), nullptr);
  EXPECT_EQ(nfe.LocalList().Count(), 28);
  // Nothing outside is made until it is needed.
  EXPECT_EQ(vexa, nullptr);
  EXPECT_EQ(eventos, nullptr);
  EXPECT_EQ(census.intfAlive, 0);
  // The base class starts with these three switches off; TkroNFe turns them on, as checked above.
  TkroCustomNFe base;
  EXPECT_FALSE(base.AnexarDanfePDF());
  EXPECT_FALSE(base.AtualizarArquivoServidores());
  EXPECT_FALSE(base.DiagnosticMode());
}

TEST_F(ComponentTest, UFIsCheckedAgainstTheTableAndStoredInUpperCase) {
  TkroNFe nfe;
  nfe.SetUF("sp");
  EXPECT_EQ(nfe.UF(), "SP");
  EXPECT_EQ(nfe.GetLocalCode(), "35");
  nfe.SetUF("AN");
  EXPECT_EQ(nfe.GetLocalCode(), "91");
  // An unknown code, an empty text and a code with a blank inside are all refused; the blank is
  // not removed to make "SP".
  for (const char* bad : {"XX", "", "S P"}) {
    try {
      nfe.SetUF(bad);
      FAIL() << bad;
    } catch (const EkroCheckParams& e) {
      EXPECT_EQ(e.Message(), std::string("a sigla da UF ") + bad + ", é inválida.");
    }
    // A refused value leaves the previous state in place, so the check comes before the
    // assignment.
    EXPECT_EQ(nfe.UF(), "AN");
  }
}

// One row for the folder test: what the host sets, which folders exist beforehand, the manual
// version, and the path the getter must return.
struct PastaCase {
  // An empty text is passed on as empty, without the host folder in front, and so selects the
  // default folder.
  std::string set;  // relative to the host folder
  std::vector<std::string> existing;
  TVersaoManual versao;
  std::string expected;  // relative to the host folder
};

class TemplatesFolderTest : public NFeTest, public ::testing::WithParamInterface<PastaCase> {};

// The getter adds the folder of the manual version, or replaces one already at the end of the
// path. With vm60, "Templates/vm50/" becomes "Templates/vm60/".
TEST_P(TemplatesFolderTest, AlwaysAFolderWithTheManualVersion) {
  const PastaCase& c = GetParam();
  // The folders are created before the component looks at the path; other rows leave them missing
  // and expect the same kind of result.
  for (const auto& d : c.existing) ForceDirectories(Dir() + d);
  TkroNFe nfe;
  nfe.SetVersaoManual(c.versao);
  nfe.SetDiretorioTemplates(c.set.empty() ? "" : Dir() + c.set);
  EXPECT_EQ(nfe.DiretorioTemplates(), Dir() + c.expected);
  nfe.SetDiretorioEsquemas(c.set.empty() ? "" : Dir() + c.set);
  // With nothing set, the schema folder has its own default name. "Templates/" is ten characters,
  // so substr(10) turns "Templates/vm50a/" into "vm50a/" and the expected path into
  // "Esquemas/vm50a/".
  EXPECT_EQ(nfe.DiretorioEsquemas(),
            c.set.empty() ? Dir() + "Esquemas/" + c.expected.substr(10) : Dir() + c.expected);
}

// "VM50A" shows that a version folder is recognised in capitals too, and vm202a shows that it uses
// the folder of vm30.
INSTANTIATE_TEST_SUITE_P(
    Pastas, TemplatesFolderTest,
    ::testing::Values(PastaCase{"Templates", {"Templates/vm60"}, TVersaoManual::vm60, "Templates/vm60/"},
                      // A folder named without its separator is still that folder.
                      PastaCase{"Templates", {}, TVersaoManual::vm60, "Templates/vm60/"},
                      PastaCase{
                          "Templates/vm50/", {"Templates/vm50"}, TVersaoManual::vm60, "Templates/vm60/"},
                      PastaCase{"Templates/VM50A", {}, TVersaoManual::vm40, "Templates/vm40/"},
                      PastaCase{"Templates/", {}, TVersaoManual::vm202a, "Templates/vm30/"},
                      PastaCase{"", {}, TVersaoManual::vm50a, "Templates/vm50a/"}));

TEST_F(ComponentTest, FolderGettersResolveAgainstTheHostFolder) {
  TkroNFe nfe;
  // The log folder comes back relative, unlike the folders below, which are resolved against the
  // host folder.
  EXPECT_EQ(nfe.DiretorioLog(), "Log/");
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "LogErro/");
  // Reading the property is what creates the folder, so the getter has to run before this check.
  EXPECT_TRUE(DirectoryExists(Dir() + "LogErro"));
  EXPECT_EQ(nfe.DiretorioDownloads(), Dir() + "Downloads/");
  EXPECT_TRUE(DirectoryExists(Dir() + "Downloads"));
  EXPECT_EQ(nfe.DiretorioXmlDestinatario(), Dir() + "XmlDestinatario/");
  EXPECT_TRUE(DirectoryExists(Dir() + "XmlDestinatario"));
  EXPECT_EQ(nfe.DiretorioTemporario(), Dir() + "tmp/");
  EXPECT_TRUE(DirectoryExists(Dir() + "tmp"));
  // No getter follows, so the setter itself creates the folder. It also takes backslashes as
  // separators and a path relative to the host folder.
  nfe.SetDiretorioTemporario("outro\\tmp");
  EXPECT_TRUE(DirectoryExists(Dir() + "outro/tmp"));
}

TEST_F(ComponentTest, ErrorLogFolderFallsBackWhenItCannotBeMade) {
  TkroNFe nfe;
  // A plain file with this name makes it impossible to create a folder below it.
  WriteFileBytes(Dir() + "arquivo", "x");
  nfe.SetDiretorioLogErro(Dir() + "arquivo/sub");
  // The getter returns the default folder instead of throwing, so failures still have somewhere to
  // be logged.
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "LogErro/");
  nfe.SetDiretorioLogErro("erros");
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "erros/");
  // The DANFE object has to exist before the folder changes, to show that the setter updates an
  // object already handed out.
  nfe.GetDanfeNFe();
  nfe.SetDiretorioLogErro("erros2");
  EXPECT_EQ(danfe->DiretorioLogErro(), Dir() + "erros2/");
}

// Settings are stored in the component first and copied to the services object by GetVexa. Those
// about the certificate go to both the HTTP part and the signer, because each opens it separately;
// the proxy data goes to HTTP alone.
TEST_F(ComponentTest, GetVexaPushesEverySettingAndEachChange) {
  TkroNFe nfe;
  nfe.SetPinCode("1234");
  nfe.SetProxy("proxy:3128");
  nfe.SetUsuario("u");
  nfe.SetSenha("p");
  nfe.SetTipoCertificado(TCertificadoKind::ckSmartCard);
  nfe.SetIgnoreInvalidCertificates(true);
  nfe.SetConexaoSegura(true);
  nfe.SetTimeOut(9000);
  nfe.SetCaminhoCertificado("/certs/a.pfx");
  nfe.SetSenhaCertificado("segredo");
  nfe.NomeCertificado().SetText("EMPRESA LTDA");
  // The path ends in a version folder on purpose: the file of allowed elements is looked for one
  // level above it.
  nfe.SetDiretorioTemplates(Dir() + "Templates/vm60/");
  TkroEmailSettings* mail = nfe.GetEmailSettings();
  mail->SetEmailRemetente("a@b.c");
  mail->SetServidorSmtp("smtp");
  mail->SetUsuario("mu");
  mail->SetSenha("ms");
  mail->SetAssunto("as");
  mail->SetMensagem("me");
  mail->SetPorta(587);
  mail->SetAutenticacao(true);
  mail->SetCCo("bcc");
  mail->SetCC("cc");
  mail->SetTimeOut(100);
  mail->SetConteudoHtml(true);

  // The first call creates the services object and pushes what was set above.
  IkroVexaX* v = nfe.GetVexa();
  ASSERT_EQ(v, vexa);
  EXPECT_EQ(vexa->signer.transformations, 3);
  EXPECT_EQ(vexa->http.pin, "1234");
  EXPECT_EQ(vexa->signer.pin, "1234");
  EXPECT_EQ(vexa->http.proxy, "proxy:3128");
  EXPECT_EQ(vexa->http.proxyUser, "u");
  EXPECT_EQ(vexa->http.proxyPassword, "p");
  EXPECT_EQ(vexa->http.type, TCertificadoKind::ckSmartCard);
  EXPECT_EQ(vexa->signer.type, TCertificadoKind::ckSmartCard);
  // "Templates/vm60/" loses its version level, which gives "Templates/elementospermitidos.bin".
  EXPECT_EQ(vexa->signer.allowedElements, Dir() + "Templates/elementospermitidos.bin");
  EXPECT_TRUE(vexa->http.ignoreInvalid);
  EXPECT_TRUE(vexa->http.secured);
  EXPECT_EQ(vexa->http.timeout, 9000);
  EXPECT_EQ(vexa->http.path, "/certs/a.pfx");
  EXPECT_EQ(vexa->signer.path, "/certs/a.pfx");
  EXPECT_EQ(vexa->http.password, "segredo");
  EXPECT_EQ(vexa->signer.password, "segredo");
  EXPECT_EQ(vexa->http.name, "EMPRESA LTDA");
  EXPECT_EQ(vexa->signer.name, "EMPRESA LTDA");
  EXPECT_FALSE(vexa->diagnostic);
  // No library list was set, so the push chose the default and wrote it back to the component's
  // own property.
  EXPECT_EQ(nfe.HttpLibs(), "wininet,sbb");
  EXPECT_EQ(vexa->configured.back(), "HttpLibs=wininet,sbb");
  EXPECT_EQ(vexa->email.sender, "a@b.c");
  EXPECT_EQ(vexa->email.server, "smtp");
  EXPECT_EQ(vexa->email.login, "mu");
  EXPECT_EQ(vexa->email.password, "ms");
  EXPECT_EQ(vexa->email.subject, "as");
  EXPECT_EQ(vexa->email.message, "me");
  EXPECT_EQ(vexa->email.port, 587);
  EXPECT_TRUE(vexa->email.authentication);
  EXPECT_EQ(vexa->email.bcc, "bcc");
  EXPECT_EQ(vexa->email.cc, "cc");
  EXPECT_EQ(vexa->email.timeout, 100);
  EXPECT_TRUE(vexa->email.html);
  // Creating the services object leaves the host's certificate kind alone.
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckSmartCard);

  // These changes come after the first push and must reach the services object with the next
  // GetVexa call.
  nfe.SetTimeOut(1);
  nfe.SetHttpLibs("curl");
  // The settings object obtained before the first push is still the live one, so a host may keep
  // the pointer and change it later.
  mail->SetPorta(465);
  nfe.GetVexa();
  EXPECT_EQ(vexa->http.timeout, 1);
  EXPECT_EQ(vexa->email.port, 465);
  EXPECT_EQ(vexa->configured.back(), "HttpLibs=curl");
}

// What the templates folder is made of changes after the first push: each
// change reaches the signer on the next call.
TEST_F(ComponentTest, TemplatesFolderChangesReachTheSignerOnTheNextCall) {
  TkroNFe nfe;
  // Relative, with a backslash at the end: both are normalised before the path reaches the signer.
  nfe.SetDiretorioTemplates("modelos\\");
  nfe.GetVexa();
  // The version folder the component adds does not appear here, as the file is shared by the
  // manual versions.
  EXPECT_EQ(vexa->signer.allowedElements, Dir() + "modelos/elementospermitidos.bin");
  nfe.SetDiretorioTemplates(Dir() + "outros/vm60/");
  nfe.GetVexa();
  EXPECT_EQ(vexa->signer.allowedElements, Dir() + "outros/elementospermitidos.bin");
  // Back to a relative folder, so that its full path depends on the host folder changed below.
  nfe.SetDiretorioTemplates("modelos\\");
  ForceDirectories(Dir() + "host2");
  // No setter of the component is called after this, yet the next push has to notice that the
  // resolved path is different.
  SetHostDir(Dir() + "host2");
  nfe.GetVexa();
  EXPECT_EQ(vexa->signer.allowedElements, Dir() + "host2/modelos/elementospermitidos.bin");
  // The host folder is not a member of the component and would outlive it, so it is put back.
  SetHostDir(Dir());
}

TEST_F(ComponentTest, ErrorLogFolderRemovedBetweenCallsIsMadeAgain) {
  TkroNFe nfe;
  nfe.SetDiretorioLogErro("erros");
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "erros/");
  // The folder disappears behind the component's back. A getter that remembered its first success
  // would return a path that no longer exists.
  std::filesystem::remove_all(Dir() + "erros");
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "erros/");
  EXPECT_TRUE(DirectoryExists(Dir() + "erros"));
}

TEST_F(ComponentTest, ClearedCertificateSettingsAreClearedInTheServer) {
  TkroNFe nfe;
  nfe.SetCaminhoCertificado("/certs/a.pfx");
  nfe.SetSenhaCertificado("segredo");
  nfe.NomeCertificado().SetText("EMPRESA");
  // The first push puts real values in the services object; without it the empty values below
  // would prove nothing.
  nfe.GetVexa();
  // An empty value counts as a change and is pushed. If empties were skipped, the old certificate
  // and password would stay in use.
  nfe.SetCaminhoCertificado("");
  nfe.SetSenhaCertificado("");
  nfe.NomeCertificado().SetText("");
  nfe.GetVexa();
  EXPECT_EQ(vexa->http.path, "");
  EXPECT_EQ(vexa->signer.path, "");
  EXPECT_EQ(vexa->http.password, "");
  EXPECT_EQ(vexa->signer.password, "");
  EXPECT_EQ(vexa->http.name, "");
  EXPECT_EQ(vexa->signer.name, "");
}

TEST_F(ComponentTest, BlankHttpLibsBecomeTheDefaultAndStaySo) {
  TkroNFe nfe;
  // Blanks alone are treated like an empty list.
  nfe.SetHttpLibs("   ");
  nfe.GetVexa();
  EXPECT_EQ(nfe.HttpLibs(), "wininet,sbb");
  // Nothing changed: nothing is pushed again.
  nfe.GetVexa();
  // Two calls left one entry, so the default written back by the first push is not taken for a new
  // change by the second.
  EXPECT_EQ(vexa->configured, (std::vector<std::string>{"HttpLibs=wininet,sbb"}));
}

// The strategy is the object that does the work for one class of manual version. It is created
// once the services object exists, kept while the class stays the same and replaced when it
// changes.
TEST_F(ComponentTest, StrategyFollowsTheClassOfTheManualVersion) {
  TkroNFe nfe;
  nfe.SetVersaoManual(TVersaoManual::vm60);
  // Setting the version earlier just stores it; the strategy needs the services object to be given
  // to it.
  EXPECT_EQ(census.intfCreated, 0);  // only once the services object exists
  nfe.GetVexa();
  ASSERT_EQ(census.intfCreated, 1);
  // A relative name is resolved against the host folder, where the next line writes the file.
  // GetNFE refuses to work without it.
  nfe.SetArquivoServidoresHom("hom.ini");
  WriteFileBytes(Dir() + "hom.ini", "[SP]\n");
  TkroNFEInterface* first = nfe.GetNFE();
  EXPECT_EQ(first->Kind(), TNFeIntfKind::NFe60);
  // The addresses are compared: the strategy works on the component's own data, not on a copy.
  EXPECT_EQ(first->NFEData(), &nfe.NFeData());
  EXPECT_EQ(first->Vexa(), vexa);
  EXPECT_EQ(first->Utils(), utils);
  // Setting the version it already has must not rebuild the strategy, or pointers held by callers
  // would dangle.
  nfe.SetVersaoManual(TVersaoManual::vm60);
  nfe.GetVexa();
  EXPECT_EQ(nfe.GetNFE(), first);
  EXPECT_EQ(census.intfCreated, 1);
  nfe.SetVersaoManual(TVersaoManual::vm50a);
  EXPECT_EQ(nfe.GetNFE()->Kind(), TNFeIntfKind::NFe50a);
  EXPECT_EQ(census.intfCreated, 2);
  // Two created and one alive: the old strategy was freed, so first must not be used from here on.
  EXPECT_EQ(census.intfAlive, 1);
  // vm202a and vm30 share a class.
  nfe.SetVersaoManual(TVersaoManual::vm30);
  nfe.SetVersaoManual(TVersaoManual::vm202a);
  // vm30 built the third strategy and vm202a reused it. The DANFE object and the note data still
  // receive the exact version, not just the class.
  EXPECT_EQ(census.intfCreated, 3);
  EXPECT_EQ(danfe->Versao(), TVersaoManual::vm202a);
  EXPECT_EQ(nfe.NFeData().VersaoManual, TVersaoManual::vm202a);
}

// GetNFE looks for the strategy first, then for the servers file of the current environment: first
// whether a name is set, then whether the file exists. Each step below removes one obstacle and
// meets the next.
TEST_F(ComponentTest, GetNFEChecksTheStrategyAndTheServersFile) {
  TkroNFe nfe;
  auto expectMessage = [&](const std::string& msg) {
    try {
      nfe.GetNFE();
      // Inside a lambda FAIL leaves the lambda and not the test, so the later steps still run.
      FAIL() << msg;
    } catch (const EkroNFeConfigException& e) {
      EXPECT_EQ(e.Message(), msg);
    }
  };
  // The default manual is vm60, but no strategy exists before the services object does, and that
  // is what this message reports.
  expectMessage("Versão do Manual não definida");
  nfe.GetVexa();
  expectMessage("Arquivo de servidores de homologação não informado");
  nfe.SetArquivoServidoresHom(Dir() + "falta.ini");
  expectMessage("Arquivo \"" + Dir() + "falta.ini\" de servidores de homologação não encontrado");
  // The approval file is still missing, yet it no longer matters: the environment decides which of
  // the two files is checked.
  nfe.SetAmbiente(TAmbienteKind::akProducao);
  expectMessage("Arquivo de servidores de produção não informado");
  nfe.SetArquivoServidoresProd(Dir() + "prod.ini");
  expectMessage("Arquivo \"" + Dir() + "prod.ini\" de servidores de produção não encontrado");
  // An empty file is enough, since its contents are not examined at this point.
  WriteFileBytes(Dir() + "prod.ini", "");
  EXPECT_NE(nfe.GetNFE(), nullptr);
}

TEST_F(ComponentTest, CertificateNameIsCheckedOnceTheServicesObjectExists) {
  TkroNFe nfe;
  nfe.NomeCertificado().SetText("ANTES");
  nfe.GetVexa();
  // The name set beforehand was pushed when the services object was created, and that push does
  // not run the certificate check.
  EXPECT_EQ(vexa->checks, 0);
  nfe.NomeCertificado().SetText("DEPOIS");
  // From now on a change of the text acts at once: it is checked and pushed without another
  // GetVexa call.
  EXPECT_EQ(vexa->checks, 1);
  EXPECT_EQ(vexa->signer.name, "DEPOIS");
  EXPECT_EQ(vexa->http.name, "DEPOIS");
  nfe.NomeCertificado().SetText("");
  // An empty name is pushed to clear the old one but not checked, so the count stays at 1.
  EXPECT_EQ(vexa->checks, 1);
  EXPECT_EQ(vexa->http.name, "");
  vexa->checkFailure = "certificado vencido";
  try {
    // The exception comes out of SetText itself, so a host that assigns a name must be ready for
    // it.
    nfe.NomeCertificado().SetText("VENCIDO");
    FAIL();
  } catch (const EkroCertStoreException& e) {
    EXPECT_EQ(e.Message(), "certificado vencido");
  }
}

TEST_F(ComponentTest, TheNameTheCertificateHandlerLeavesIsUsed) {
  TkroNFe nfe;
  std::string seen;
  // The handler gets the name by reference, and what it writes there is the answer.
  nfe.OnCheckCertificate = [&](std::string& name) {
    seen = name;
    name = "ESCOLHIDO";
  };
  nfe.GetVexa();
  std::string name = "ORIGINAL";
  ASSERT_TRUE(vexa->OnCheckCertificate);
  // Called the way the services object would call it. The component has to pass the same variable
  // through to the host's handler for the change to come back.
  vexa->OnCheckCertificate(name);
  EXPECT_EQ(seen, "ORIGINAL");
  EXPECT_EQ(name, "ESCOLHIDO");
}

TEST_F(ComponentTest, UtilitiesLogEventsReachTheHost) {
  TkroNFe nfe;
  std::vector<std::string> seen;
  nfe.OnLog = [&](const std::string& n, const std::string& i, const std::string& f) {
    seen.push_back("log:" + n + "," + i + "," + f);
  };
  nfe.SetOnLogContent(
      [&](const std::string& n, const std::string& i, const std::string& f, const std::string& c) {
        seen.push_back("content:" + n + "," + i + "," + f + "," + c);
      });
  // Set before the utilities object exists, so the value has to be handed over on creation.
  nfe.SetSalvarLogsEmDisco(false);
  IkroVexaUtils* u = nfe.GetVexaUtils();
  EXPECT_FALSE(u->SaveLogToFile());
  // The test raises the events itself; the component should forward them with their arguments in
  // the same order. The first carries a full path, the second a file name and the content.
  u->OnLog("cce", "1", "/x/1-cce.xml");
  u->OnLogContent("cce", "1", "1-cce.xml", "<a/>");
  EXPECT_EQ(seen, (std::vector<std::string>{"log:cce,1,/x/1-cce.xml", "content:cce,1,1-cce.xml,<a/>"}));
}

TEST_F(ComponentTest, NeighboursGetWhatTheyNeed) {
  TkroNFe nfe;
  // Setting the version is enough to create the DANFE object, as the next line relies on.
  nfe.SetVersaoManual(TVersaoManual::vm50);
  ASSERT_NE(danfe, nullptr);
  EXPECT_EQ(danfe->Versao(), TVersaoManual::vm50);
  EXPECT_EQ(danfe->DiretorioLogErro(), Dir() + "LogErro/");
  nfe.SetSalvarLogsEmDisco(false);
  TkroNFeEventos* e = nfe.GetNFeEventos();
  ASSERT_EQ(e, eventos);
  // The events object borrows these pointers. They are the same objects the component uses, so
  // they have to live longer than it does.
  EXPECT_EQ(eventos->vexa, vexa);
  EXPECT_EQ(eventos->utils, utils);
  EXPECT_EQ(eventos->mail, nfe.GetEmailSettings());
  EXPECT_EQ(eventos->danfe, danfe);
  EXPECT_EQ(eventos->DiretorioLogErro(), Dir() + "LogErro/");
  EXPECT_FALSE(eventos->SalvarLogsEmDisco());
  nfe.SetSalvarLogsEmDisco(true);
  // The changed setting is handed over when the host asks for the events object again.
  nfe.GetNFeEventos();
  EXPECT_TRUE(eventos->SalvarLogsEmDisco());
  // Setting the templates folder creates the converter and gives it the path with the version of
  // vm50 added.
  nfe.SetDiretorioTemplates(Dir() + "T");
  ASSERT_NE(conversor, nullptr);
  EXPECT_EQ(conversor->pasta, Dir() + "T/vm50/");
  EXPECT_EQ(nfe.GetConversor(), conversor);
}

TEST_F(ComponentTest, DestructionFreesOwnObjectsOnceAndNeverLentOnes) {
  bool tessaraDestroyed = false;
  // Declared outside the block below, so the lent objects outlive the component and the flag can
  // be read after its destruction.
  test::FakeTessara tessara(tessaraDestroyed);
  TOstrelSettings ostrel;
  {
    TkroNFe nfe;
    nfe.SetComponenteTessara(&tessara);
    nfe.SetOstrelSettings(&ostrel);
    // This call brings up the services object, the strategy, the DANFE object and the events
    // object. The converter comes from the folder set on the next line.
    nfe.GetNFeEventos();
    nfe.SetDiretorioTemplates("x");
    EXPECT_EQ(census.danfeAlive, 1);
    EXPECT_EQ(census.eventosAlive, 1);
    EXPECT_EQ(census.conversorAlive, 1);
    EXPECT_EQ(census.intfAlive, 1);
  }
  EXPECT_EQ(census.danfeAlive, 0);
  EXPECT_EQ(census.eventosAlive, 0);
  EXPECT_EQ(census.conversorAlive, 0);
  EXPECT_EQ(census.intfAlive, 0);
  // The events object holds borrowed pointers, so it has to be destroyed before the objects they
  // point to.
  EXPECT_FALSE(census.eventosOutlivedBorrowed);
  EXPECT_FALSE(tessaraDestroyed);
  // Two components one after the other leave the process-wide recorder alone.
  { TkroNFe a; }
  { TkroNFe b; }
  // Destroying a component must not reset or replace the recorder, which other components in the
  // process also use.
  EXPECT_EQ(GetTelemetria(), &telemetria);
}

TEST_F(ComponentTest, StandInsKeepSettingsAndRefuseTheirWork) {
  // With no factory the component falls back to its own simple objects. They are cleared before
  // the component is built so that none of the fakes is used.
  NFeFactories().Danfe = nullptr;
  NFeFactories().NFeIntf = nullptr;
  NFeFactories().Eventos = nullptr;
  TkroNFe nfe;
  nfe.SetVersaoManual(TVersaoManual::vm40);
  EXPECT_EQ(nfe.GetDanfeNFe()->Versao(), TVersaoManual::vm40);
  // The fallback keeps the version it was given but refuses to print, with an exception instead of
  // a silent return.
  EXPECT_THROW(nfe.GetDanfeNFe()->Imprimir(), EkroNFeReportException);
  nfe.GetVexa();
  WriteFileBytes(Dir() + "h.ini", "");
  nfe.SetArquivoServidoresHom("h.ini");
  // The fallback strategy still reports the class of the manual version, and an empty servers file
  // is accepted.
  EXPECT_EQ(nfe.GetNFE()->Kind(), TNFeIntfKind::NFe40);
  EXPECT_EQ(nfe.GetNFeEventos()->DiretorioLogErro(), nfe.DiretorioLogErro());
}

// CheckConfig stops at the first problem it finds, so each repaired setting uncovers the next
// message. The order is UF, CNPJ, log folder, servers file of the environment, then batch limit.
// Moving a check changes which message a host sees first.
TEST_F(ComponentTest, CheckConfigInOrder) {
  TkroNFe nfe;
  auto expectMessage = [&](const std::string& msg) {
    try {
      nfe.CheckConfig();
      FAIL() << msg;
    } catch (const EkroNFeException& e) {
      EXPECT_EQ(e.Message(), msg);
    }
  };
  expectMessage("O campo UF está vazio.");
  nfe.SetUF("SP");
  expectMessage("O campo CNPJ está vazio.");
  nfe.SetCNPJ("123");
  expectMessage("CNPJ deve conter 14 dígitos ou 11 dígitos quando for CPF. 123");
  // Eleven digits pass as a CPF, so the next message is about the log folder.
  nfe.SetCNPJ("12345678901");
  // The parents "a" and "a/b" do not exist, and the folder is refused. One level directly below
  // the host folder, as set further down, is accepted.
  nfe.SetDiretorioLog(Dir() + "a/b/c");
  expectMessage("O diretório para salvar os Logs, é inválido. " + Dir() + "a/b/c");
  nfe.SetDiretorioLog(Dir() + "a");
  nfe.SetArquivoServidoresHom(Dir() + "hom.ini");
  expectMessage("Caminho dos servidores de Homologação inválido. " + Dir() + "hom.ini");
  WriteFileBytes(Dir() + "hom.ini", "");
  // The approval file is now fine; switching the environment makes the production file the one
  // that is checked.
  nfe.SetAmbiente(TAmbienteKind::akProducao);
  nfe.SetArquivoServidoresProd(Dir() + "prod.ini");
  expectMessage("Caminho dos servidores de Produção inválido. " + Dir() + "prod.ini");
  WriteFileBytes(Dir() + "prod.ini", "");
  nfe.SetMaxSizeLoteEnvio(0);
  expectMessage("O tamanho máximo para o lote está com valor menor que um.");
  // One is the lowest limit accepted; zero was refused above.
  nfe.SetMaxSizeLoteEnvio(1);
  nfe.CheckConfig();
  // The recipient folder was never set, so the check created the default one.
  EXPECT_TRUE(DirectoryExists(Dir() + "XmlDestinatario"));
}

// The fields are checked in a fixed order and the first empty one is named. Before step n the
// earlier fields are filled, so with the server set the message moves on to "Porta".
TEST_F(ComponentTest, EmailSettingsNeededToSend) {
  TkroNFe nfe;
  TkroEmailSettings* m = nfe.GetEmailSettings();
  // Each pair holds the action that fills a field and the name the message uses for it, accent
  // included, as in "Usuário".
  std::vector<std::pair<std::function<void()>, std::string>> steps = {
      {[&] { m->SetServidorSmtp("smtp"); }, "ServidorSmtp"},
      {[&] { m->SetPorta(25); }, "Porta"},
      {[&] { m->SetUsuario("u"); }, "Usuário"},
      {[&] { m->SetSenha("s"); }, "Senha"},
      {[&] { m->SetAssunto("a"); }, "Assunto"},
      {[&] { m->SetMensagem("m"); }, "Mensagem"}};
  for (auto& [fill, field] : steps) {
    try {
      nfe.ChecarConfiguracoesEmail();
      FAIL() << field;
    } catch (const EkroNFeException& e) {
      EXPECT_EQ(e.Message(), "O campo " + field + " da configuração de e-mail está vazio.");
    }
    // The field is filled after its message was checked; doing it first would shift the messages
    // by one.
    fill();
  }
  // With the six fields filled the check passes. The sender was never set, so it is not required
  // here.
  nfe.ChecarConfiguracoesEmail();
}

TEST_F(ComponentTest, LentComponentChecksReportBeforeRaising) {
  TkroNFe nfe;
  nfe.SetDiretorioLog("Log");
  EXPECT_THROW(nfe.ChecarComponenteTessara(), EkroNFeException);
  EXPECT_THROW(nfe.ChecarComponenteOstrel(), EkroNFeException);
  // There is no entry for the start of the call, only the failure with the method's name and the
  // exception class, unlike the obsolete operations.
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"ChecarComponenteTessara.EkroNFeException",
                                                         "ChecarComponenteOstrel.EkroNFeException"}));
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

// A failure raised by a library call made inside an operation is logged in
// the component's error-log folder, never beside the program.
TEST_F(ComponentTest, FailuresInsideOperationsLogInTheErrorLogFolderOnly) {
  TkroNFe nfe;
  nfe.SetDiretorioLogErro(Dir() + "erros");
  // Reading the property also creates the folder, so the log file can be opened there.
  const std::string pasta = nfe.DiretorioLogErro();
  // This wrapper lets the exception through with its original type. ExecutarPadraoB below turns it
  // into an EkroNFeException whose message starts with the given prefix.
  EXPECT_THROW(nfe.ExecutarPadraoC("C", [] { throw EkroCheckParams("falha de dentro C", ""); }),
               EkroCheckParams);
  EXPECT_THROW(nfe.ExecutarPadraoB("B", "Erro B: ", [] { throw EkroCheckParams("falha de dentro B", ""); }),
               EkroNFeException);
  const std::string linhas = ReadFileBytes(pasta + "nfe_exception.log");
  EXPECT_NE(linhas.find("falha de dentro C"), std::string::npos);
  EXPECT_NE(linhas.find("Erro B: falha de dentro B"), std::string::npos);
  // The host folder is still free of a log file. This must be checked before the throw below,
  // which creates one there.
  EXPECT_FALSE(FileExists(Dir() + "nfe_exception.log"));
  // Outside an operation an empty folder still means the program's folder.
  EXPECT_THROW(throw EkroCheckParams("fora", ""), EkroCheckParams);
  // The throw above involves no component, so raising the exception is itself what writes the
  // line.
  EXPECT_NE(ReadFileBytes(Dir() + "nfe_exception.log").find("fora"), std::string::npos);
}

// The strategy raises the transport's failures: they log where the component's do.
TEST_F(ComponentTest, TheStrategyLogsInTheComponentsErrorLogFolder) {
  TkroNFe nfe;
  nfe.SetVersaoManual(TVersaoManual::vm60);
  nfe.SetArquivoServidoresHom("hom.ini");
  WriteFileBytes(Dir() + "hom.ini", "[SP]\n");
  nfe.SetDiretorioLogErro(Dir() + "erros");
  nfe.GetVexa();
  // The strategy receives the resolved path, although the host set it without the final separator.
  EXPECT_EQ(nfe.GetNFE()->DiretorioLogErro(), Dir() + "erros/");
  nfe.SetDiretorioLogErro(Dir() + "outros");
  // The strategy already exists here, so the new folder has to be passed on to it.
  EXPECT_EQ(nfe.GetNFE()->DiretorioLogErro(), Dir() + "outros/");
  // This change of class builds a new strategy, which must start with the folder set last and not
  // with the default one.
  nfe.SetVersaoManual(TVersaoManual::vm40);
  EXPECT_EQ(nfe.GetNFE()->DiretorioLogErro(), Dir() + "outros/");
}

}  // namespace
}  // namespace kro
