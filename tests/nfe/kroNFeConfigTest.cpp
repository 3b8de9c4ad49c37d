// The configuration file nfeConfig.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kroNFeFakes.h"
#include "platform/vcl/kroVclIniFiles.h"

namespace kro {
namespace {

using ConfigTest = test::NFeTest;

// Gives the component, its mail settings and its DANFE settings a value for almost every key.
// Where the defaults test further down shows a default, the value here differs from it
// (ConexaoSegura is false here and true by default), so a key lost on the way shows up as a
// mismatch. Two tests repeat these literals in their expectations, so a value changed here has to
// change there too.
void FillEverything(TkroNFe& nfe, const std::string& dir) {
  // Given without a closing separator; the component hands it back as "erros/".
  nfe.SetDiretorioLogErro(dir + "erros");
  nfe.SetTipoCertificado(TCertificadoKind::ckLocalMachine);
  nfe.SetIgnoreInvalidCertificates(true);
  nfe.SetCNPJ("12345678000195");
  // A bare name, which the loaded component reports as a path under Dir().
  nfe.SetArquivoServidoresHom("h.ini");
  nfe.SetArquivoServidoresProd("p.ini");
  nfe.SetAmbiente(TAmbienteKind::akProducao);
  nfe.SetDiretorioLog("logs\\");
  nfe.SetValidarEsquemaAntesEnvio(true);
  nfe.SetDiretorioTemplates("tpl\\");
  nfe.SetDiretorioEsquemas("xsd\\");
  // The certificate name is a list of lines, so its text reads back with a line break at the end,
  // while the file holds the single line without it.
  nfe.NomeCertificado().SetText("EMPRESA LTDA:12345678000195");
  nfe.SetPinCode("pin-1234");
  nfe.SetDiretorioTemporario(dir + "temp");
  nfe.SetModoOperacao(TModoOperacao::moSVCRS);
  nfe.SetSalvarLogsEmDisco(false);
  nfe.SetCaminhoCertificado(dir + "cert.pfx");
  nfe.SetSenhaCertificado("senha-do-pfx");
  nfe.SetConexaoSegura(false);
  nfe.SetProxy("proxy:8080");
  nfe.SetSenha("senha-do-proxy");
  nfe.SetUsuario("usuario-proxy");
  nfe.SetTimeOut(45000);
  nfe.SetCaracteresRemoverAcentos("áé");
  nfe.SetVersaoManual(TVersaoManual::vm50a);
  // Lower case on purpose: the loaded component must answer "RS".
  nfe.SetUF("rs");
  nfe.SetAnexarDanfePDF(false);
  nfe.SetAtualizarArquivoServidores(false);
  nfe.SetIdCSRT("01");
  nfe.SetCSRT("csrt-secreto");
  nfe.SetHttpLibs("curl");
  nfe.SetMaxSizeLoteEnvio(300);
  nfe.SetDiretorioXmlDestinatario("dest\\");
  nfe.SetDiretorioDownloads("down\\");
  nfe.SetDanfeSimplificado(true);
  TkroEmailSettings* m = nfe.GetEmailSettings();
  m->SetServidorSmtp("smtp.exemplo");
  m->SetEmailRemetente("nfe@exemplo");
  m->SetEmailDestinatario("cliente@exemplo");
  m->SetAssunto("Sua NF-e");
  m->SetMensagem("Segue a nota");
  m->SetUsuario("nfe");
  m->SetSenha("senha-do-email");
  m->SetPorta(465);
  m->SetAutenticacao(true);
  m->SetTimeOut(1234);
  m->SetCCo("cco@exemplo");
  m->SetCC("cc@exemplo");
  m->SetConteudoHtml(true);
  m->SetUseSecureBlackBox(true);
  TDanfeSettings* d = nfe.DanfeSettings();
  d->SetLogotipoEmitente("logo.png");
  d->SetFraseContingencia("contingencia");
  d->SetFraseHomologacao("homologacao");
  d->SetModeloRetrato("r.rtm");
  d->SetModeloPaisagem("p.rtm");
  d->SetModeloDanfeSimplificado("s.rtm");
  d->SetLineDelimiter(";");
  d->SetQtdeCopias(3);
  d->SetInfCplMaxCol(90);
  d->SetInfCplMaxRow(9);
  d->SetInfCplQuebrarLinhaAut(true);
  d->SetImprimirVolume(true);
  d->SetImprimirDuplicata(false);
  d->SetMensagemPartilhaAutomatica(false);
  d->SetMensagemFCP(true);
  d->SetImprimirUnidadeTributada(true);
  d->SetModeloRTMCCe("cce.rtm");
  d->SetImprimirObsCont(false);
  d->SetImprimirFrenteVerso(TImprimirFrenteVersoKind::fvHorizontal);
  d->SetImprimirLocalRetiradaEntrega(true);
  // The one setting here that the file does not carry; the round trip checks that its key is
  // absent.
  d->SetModeloRetratoCancelamento("canc.rtm");
}

// Saves with one component and loads with another, so a value can reach the expectations only
// through the file. The file is also read directly in between, because a save and a load that
// shared the same mistake would still agree with each other.
TEST_F(ConfigTest, SaveThenLoadRestoresEveryKeyWithSecretsNeverInTheClear) {
  std::string file = Dir() + "nfeConfig.ini";
  {
    TkroNFe nfe;
    FillEverything(nfe, Dir());
    nfe.SaveConfig(file);
  }
  std::string text = ReadFileBytes(file);
  // Searches the raw bytes rather than known keys, so a secret written under an unexpected key or
  // section is found as well.
  for (const char* secret : {"pin-1234", "senha-do-pfx", "senha-do-proxy", "csrt-secreto", "senha-do-email"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  TMemIniFile ini(file);
  // FillEverything sets no repository: this text follows from the certificate kind ckLocalMachine,
  // which is also written under its own key as LOCALMACHINE. Most of the enumerations checked here
  // are stored as words, but Ambiente is stored as a number.
  EXPECT_EQ(ini.ReadString("NFE", "Repositorio", ""), "LOCAL_MACHINE_STORE");
  EXPECT_EQ(ini.ReadString("NFE", "Ambiente", ""), "1");
  EXPECT_EQ(ini.ReadString("NFE", "VersaoManual", ""), "5.0a");
  EXPECT_EQ(ini.ReadString("NFE", "ModoOperacao", ""), "SVCRS");
  EXPECT_EQ(ini.ReadString("NFE", "TipoCertificado", ""), "LOCALMACHINE");
  EXPECT_EQ(ini.ReadString("DANFE", "ImprimirFrenteVerso", ""), "HORIZONTAL");
  EXPECT_EQ(ini.ReadString("NFE", "NomeCertificado", ""), "EMPRESA LTDA:12345678000195");
  EXPECT_FALSE(ini.ValueExists("DANFE", "ModeloRetratoCancelamento"));

  TkroNFe nfe;
  nfe.LoadConfig(file);
  EXPECT_EQ(nfe.SectionINI(), "NFE");
  // Folders come back with forward slashes and a closing separator, and relative ones are placed
  // under Dir(): "dest\\" becomes Dir() + "dest/".
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "erros/");
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckLocalMachine);
  EXPECT_TRUE(nfe.IgnoreInvalidCertificates());
  EXPECT_EQ(nfe.CNPJ(), "12345678000195");
  EXPECT_EQ(nfe.ArquivoServidoresHom(), Dir() + "h.ini");
  EXPECT_EQ(nfe.ArquivoServidoresProd(), Dir() + "p.ini");
  EXPECT_EQ(nfe.Ambiente(), TAmbienteKind::akProducao);
  // The log folder is the exception to that rule and comes back exactly as it was set, backslash
  // included.
  EXPECT_EQ(nfe.DiretorioLog(), "logs\\");
  EXPECT_TRUE(nfe.ValidarEsquemaAntesEnvio());
  // Templates and schemas also gain a subfolder named after the manual version: "tpl\\" with vm50a
  // gives "tpl/vm50a/". The same folder under the default version ends in "vm60/", as the defaults
  // test shows.
  EXPECT_EQ(nfe.DiretorioTemplates(), Dir() + "tpl/vm50a/");
  EXPECT_EQ(nfe.DiretorioEsquemas(), Dir() + "xsd/vm50a/");
  EXPECT_EQ(nfe.NomeCertificado().Text(), "EMPRESA LTDA:12345678000195\r\n");
  EXPECT_EQ(nfe.PinCode(), "pin-1234");
  EXPECT_EQ(nfe.DiretorioTemporario(), Dir() + "temp/");
  EXPECT_EQ(nfe.ModoOperacao(), TModoOperacao::moSVCRS);
  EXPECT_FALSE(nfe.SalvarLogsEmDisco());
  EXPECT_EQ(nfe.CaminhoCertificado(), Dir() + "cert.pfx");
  EXPECT_EQ(nfe.SenhaCertificado(), "senha-do-pfx");
  EXPECT_FALSE(nfe.ConexaoSegura());
  EXPECT_EQ(nfe.Proxy(), "proxy:8080");
  EXPECT_EQ(nfe.Senha(), "senha-do-proxy");
  EXPECT_EQ(nfe.Usuario(), "usuario-proxy");
  EXPECT_EQ(nfe.TimeOut(), 45000);
  EXPECT_EQ(nfe.CaracteresRemoverAcentos(), "áé");
  EXPECT_EQ(nfe.VersaoManual(), TVersaoManual::vm50a);
  EXPECT_EQ(nfe.UF(), "RS");
  EXPECT_FALSE(nfe.AnexarDanfePDF());
  EXPECT_FALSE(nfe.AtualizarArquivoServidores());
  EXPECT_EQ(nfe.IdCSRT(), "01");
  EXPECT_EQ(nfe.CSRT(), "csrt-secreto");
  EXPECT_EQ(nfe.HttpLibs(), "curl");
  EXPECT_EQ(nfe.MaxSizeLoteEnvio(), 300);
  EXPECT_EQ(nfe.DiretorioXmlDestinatario(), Dir() + "dest/");
  EXPECT_EQ(nfe.DiretorioDownloads(), Dir() + "down/");
  EXPECT_TRUE(nfe.DanfeSimplificado());
  TkroEmailSettings* m = nfe.GetEmailSettings();
  EXPECT_EQ(m->ServidorSmtp(), "smtp.exemplo");
  EXPECT_EQ(m->EmailRemetente(), "nfe@exemplo");
  EXPECT_EQ(m->EmailDestinatario(), "cliente@exemplo");
  EXPECT_EQ(m->Assunto(), "Sua NF-e");
  EXPECT_EQ(m->Mensagem(), "Segue a nota");
  EXPECT_EQ(m->Usuario(), "nfe");
  EXPECT_EQ(m->Senha(), "senha-do-email");
  EXPECT_EQ(m->Porta(), 465);
  EXPECT_TRUE(m->Autenticacao());
  EXPECT_EQ(m->TimeOut(), 1234);
  EXPECT_EQ(m->CCo(), "cco@exemplo");
  EXPECT_EQ(m->CC(), "cc@exemplo");
  EXPECT_TRUE(m->ConteudoHtml());
  EXPECT_TRUE(m->UseSecureBlackBox());
  TDanfeSettings* d = nfe.DanfeSettings();
  EXPECT_EQ(d->LogotipoEmitente(), "logo.png");
  EXPECT_EQ(d->FraseContingencia(), "contingencia");
  EXPECT_EQ(d->FraseHomologacao(), "homologacao");
  EXPECT_EQ(d->ModeloRetrato(), "r.rtm");
  EXPECT_EQ(d->ModeloPaisagem(), "p.rtm");
  EXPECT_EQ(d->ModeloDanfeSimplificado(), "s.rtm");
  EXPECT_EQ(d->LineDelimiter(), ";");
  EXPECT_EQ(d->QtdeCopias(), 3);
  EXPECT_EQ(d->InfCplMaxCol(), 90);
  EXPECT_EQ(d->InfCplMaxRow(), 9);
  EXPECT_TRUE(d->InfCplQuebrarLinhaAut());
  EXPECT_TRUE(d->ImprimirVolume());
  EXPECT_FALSE(d->ImprimirDuplicata());
  EXPECT_FALSE(d->MensagemPartilhaAutomatica());
  EXPECT_TRUE(d->MensagemFCP());
  EXPECT_TRUE(d->ImprimirUnidadeTributada());
  EXPECT_EQ(d->ModeloRTMCCe(), "cce.rtm");
  EXPECT_FALSE(d->ImprimirObsCont());
  EXPECT_EQ(d->ImprimirFrenteVerso(), TImprimirFrenteVersoKind::fvHorizontal);
  EXPECT_TRUE(d->ImprimirLocalRetiradaEntrega());
}

// Secrets written as plain text must be taken as they stand, in [NFE] and in [MAIL] alike, instead
// of failing to decrypt.
TEST_F(ConfigTest, LegacyFileWithClearSecretsStillLoads) {
  WriteFileBytes(Dir() + "nfeConfig.ini",
                 "[NFE]\r\nPinCode=1234\r\nSenha=proxy\r\nSenhaCertificado=pfx\r\nCSRT=abc\r\n"
                 "[MAIL]\r\nSenha=mail\r\n");
  TkroNFe nfe;
  // An empty name stands for nfeConfig.ini in Dir(); FileNameRules holds the whole rule.
  nfe.LoadConfig("");
  EXPECT_EQ(nfe.PinCode(), "1234");
  EXPECT_EQ(nfe.Senha(), "proxy");
  EXPECT_EQ(nfe.SenhaCertificado(), "pfx");
  EXPECT_EQ(nfe.CSRT(), "abc");
  EXPECT_EQ(nfe.GetEmailSettings()->Senha(), "mail");
}

// Pins down what an absent key means: nearly everything takes its default, whatever else the
// section holds.
TEST_F(ConfigTest, ASectionWithOnlyTheUFLoadsTheDefaults) {
  WriteFileBytes(Dir() + "nfeConfig.ini", "[NFE]\r\nUF=rj\r\n");
  TkroNFe nfe;
  // Set before the load because a missing report model is treated differently: the host's own
  // choice stays.
  nfe.DanfeSettings()->SetModeloRetrato("meu.rtm");
  nfe.LoadConfig("");
  EXPECT_EQ(nfe.DanfeSettings()->ModeloRetrato(), "meu.rtm");
  EXPECT_EQ(nfe.UF(), "RJ");
  EXPECT_EQ(nfe.Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_EQ(nfe.ModoOperacao(), TModoOperacao::moNormal);
  EXPECT_TRUE(nfe.ConexaoSegura());
  // The two timeouts have separate defaults: 0 for the component and 30000 for mail.
  EXPECT_EQ(nfe.TimeOut(), 0);
  EXPECT_EQ(nfe.GetEmailSettings()->TimeOut(), 30000);
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckFile);
  EXPECT_EQ(nfe.ArquivoServidoresHom(), Dir() + "nfeServidoresHom.ini");
  EXPECT_EQ(nfe.VersaoManual(), TVersaoManual::vm60);
  EXPECT_EQ(nfe.DiretorioLog(), "\\Log");
  EXPECT_EQ(nfe.DiretorioLogErro(), Dir() + "LogErro/");
  EXPECT_EQ(nfe.DiretorioTemplates(), Dir() + "Templates/vm60/");
  EXPECT_TRUE(nfe.DanfeSettings()->ImprimirObsCont());
  EXPECT_TRUE(nfe.DanfeSettings()->MensagemPartilhaAutomatica());
  EXPECT_FALSE(nfe.DanfeSettings()->ImprimirLocalRetiradaEntrega());
}

// These values are readable integers, so it is the range check that refuses them. Its message
// differs from the one for text that is no number, such as "producao" in the table test below.
TEST_F(ConfigTest, AmbienteOutsideTheEnumerationIsRefused) {
  for (const char* value : {"0", "3", "-1"}) {
    WriteFileBytes(Dir() + "nfeConfig.ini", std::string("[NFE]\r\nAmbiente=") + value + "\r\n");
    TkroNFe nfe;
    try {
      nfe.LoadConfig("");
      // FAIL leaves the whole test at the first value accepted, whereas the ADD_FAILURE used in
      // the table test lets the remaining rows run.
      FAIL() << value;
    } catch (const EkroNFeConfigException& e) {
      EXPECT_TRUE(StartsText("Erro ao carregar configurações: Ambiente informado: ", e.Message()))
          << e.Message();
    }
    EXPECT_EQ(nfe.Ambiente(), TAmbienteKind::akHomologacao);
  }
}

// A load is all or nothing: CNPJ and UF in this file are acceptable, yet the bad ModoOperacao must
// keep them from being applied.
TEST_F(ConfigTest, ConverterFailuresAreWrappedAndLeaveTheComponentAsItWas) {
  WriteFileBytes(Dir() + "nfeConfig.ini", "[NFE]\r\nCNPJ=123\r\nUF=SP\r\nModoOperacao=SVCXX\r\n");
  TkroNFe nfe;
  // Serves two checks: without a log folder no telemetry is sent, and a folder still reading "Log"
  // afterwards shows that the default did not overwrite it.
  nfe.SetDiretorioLog("Log");
  nfe.SetCNPJ("999");
  try {
    nfe.LoadConfig("");
    FAIL();
  } catch (const EkroNFeConfigException& e) {
    EXPECT_TRUE(StartsText("Erro ao carregar configurações: Modo Operação informado: SVCXX", e.Message()))
        << e.Message();
  }
  EXPECT_EQ(nfe.CNPJ(), "999");
  EXPECT_EQ(nfe.DiretorioLog(), "Log");
  // A failure is reported under the operation's name followed by the exception's class.
  EXPECT_EQ(telemetria.events.back(), "LoadConfig.EkroNFeConfigException");
}

// Values the class library would read as 0, false or its default.
TEST_F(ConfigTest, UnreadableAndOutOfRangeValuesAreRefusedNamingTheKey) {
  // Each row is one line placed in one section, with the part of the message that must quote the
  // value, the section and the key.
  struct Case {
    const char* secao;
    const char* linha;
    const char* citado;
  } cases[] = {
      {"NFE", "ValidarEsquema=true", "\"true\" inválido para [NFE] ValidarEsquema"},
      {"NFE", "ConexaoSegura=sim", "\"sim\" inválido para [NFE] ConexaoSegura"},
      {"NFE", "Ambiente=producao", "\"producao\" inválido para [NFE] Ambiente"},
      {"NFE", "TimeOut=abc", "\"abc\" inválido para [NFE] TimeOut"},
      {"NFE", "TimeOut=-5", "\"-5\" inválido para [NFE] TimeOut"},
      {"NFE", "MaxSizeLoteEnvio=-1", "\"-1\" inválido para [NFE] MaxSizeLoteEnvio"},
      {"MAIL", "Porta=70000", "\"70000\" inválido para [MAIL] Porta: use um inteiro de 0 a 65535"},
      {"MAIL", "TimeOut=-1", "\"-1\" inválido para [MAIL] TimeOut"},
      {"DANFE", "ImprimirVolume=verdadeiro", "\"verdadeiro\" inválido para [DANFE] ImprimirVolume"},
  };
  for (const Case& c : cases) {
    // The acceptable UF=MG comes first, so a load that applied values as it read them would be
    // caught by the PR check below. For the [NFE] rows the header appears twice, so the keys under
    // the repeated header must be read too.
    WriteFileBytes(Dir() + "nfeConfig.ini",
                   std::string("[NFE]\r\nUF=MG\r\n[") + c.secao + "]\r\n" + c.linha + "\r\n");
    TkroNFe nfe;
    nfe.SetUF("PR");
    try {
      nfe.LoadConfig("");
      ADD_FAILURE() << c.linha;
    } catch (const EkroNFeConfigException& e) {
      EXPECT_NE(e.Message().find(c.citado), std::string::npos) << e.Message();
    }
    EXPECT_EQ(nfe.UF(), "PR") << c.linha;
  }
  // What the class library writes, and an empty value, still read as before.
  WriteFileBytes(Dir() + "nfeConfig.ini",
                 "[NFE]\r\nValidarEsquema=1\r\nConexaoSegura=0\r\nTimeOut=\r\n[MAIL]\r\nPorta=587\r\n");
  TkroNFe nfe;
  nfe.LoadConfig("");
  EXPECT_TRUE(nfe.ValidarEsquemaAntesEnvio());
  EXPECT_FALSE(nfe.ConexaoSegura());
  // An empty value counts as absent rather than unreadable and gives the default of 0.
  EXPECT_EQ(nfe.TimeOut(), 0);
  EXPECT_EQ(nfe.GetEmailSettings()->Porta(), 587);
}

// Repositorio is only a fallback: it decides the kind in a.ini, where TipoCertificado is missing,
// and loses to MEMORY in b.ini. One component loads both files, so the second load must also
// replace what the first one set.
TEST_F(ConfigTest, RepositorioNamesTheStoreOfAFileWithoutTipoCertificado) {
  WriteFileBytes(Dir() + "a.ini", "[NFE]\r\nRepositorio=LOCAL_MACHINE_STORE\r\n");
  WriteFileBytes(Dir() + "b.ini", "[NFE]\r\nRepositorio=LOCAL_MACHINE_STORE\r\nTipoCertificado=MEMORY\r\n");
  TkroNFe nfe;
  nfe.LoadConfig("a.ini");
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckLocalMachine);
  nfe.LoadConfig("b.ini");
  EXPECT_EQ(nfe.TipoCertificado(), TCertificadoKind::ckMemory);
}

// The services object holds a copy of the certificate settings; the file
// takes the component's own.
TEST_F(ConfigTest, TheCertificatePasswordSavedIsTheComponentsOwn) {
  TkroNFe nfe;
  nfe.SetUF("SP");
  nfe.SetCaminhoCertificado(Dir() + "a.pfx");
  nfe.SetSenhaCertificado("da-componente");
  // Makes the copy differ from the component's own password; a save that read the copy would bring
  // "copia-antiga" back below.
  nfe.GetVexa()->HttpSettings().SetCertificatePassword("copia-antiga");
  nfe.SaveConfig("cfg.ini");
  TkroNFe other;
  other.LoadConfig("cfg.ini");
  EXPECT_EQ(other.SenhaCertificado(), "da-componente");
  EXPECT_EQ(other.CaminhoCertificado(), Dir() + "a.pfx");
}

// A value an INI line cannot hold is found before the file changes.
TEST_F(ConfigTest, ARefusedValueLeavesTheFileAsItWas) {
  TkroNFe nfe;
  nfe.SetCNPJ("11111111000191");
  nfe.SaveConfig("cfg.ini");
  const std::string antes = ReadFileBytes(Dir() + "cfg.ini");
  // An acceptable change made together with the refused one. If keys were written as they were
  // checked, this CNPJ could reach the file before Proxy stopped the save.
  nfe.SetCNPJ("22222222000191");
  // Written as it is, this value would end the Proxy line after 8080 and open another [NFE]
  // section with UF=RJ.
  nfe.SetProxy("proxy:8080\r\n[NFE]\r\nUF=RJ");
  try {
    nfe.SaveConfig("cfg.ini");
    FAIL();
  } catch (const EkroNFeConfigException& e) {
    EXPECT_NE(e.Message().find("chave \"Proxy\""), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadFileBytes(Dir() + "cfg.ini"), antes);
  TMemIniFile mine;
  // The same rule holds for an object handed in by the caller: not even a section may exist in it
  // after the refusal, so checking has to finish before the first write.
  EXPECT_THROW(nfe.SaveConfig(&mine), EkroNFeConfigException);
  TStringList secoes;
  mine.ReadSections(secoes);
  EXPECT_EQ(secoes.Count(), 0);
}

// These failures concern the source itself, not a value in it. They come as EkroConfigINIException
// with exactly this text, without the "Erro ao carregar configurações" that opens the messages
// about values.
TEST_F(ConfigTest, MissingFileAndNilObject) {
  TkroNFe nfe;
  try {
    nfe.LoadConfig("");
    FAIL();
  } catch (const EkroConfigINIException& e) {
    EXPECT_EQ(e.Message(), "Arquivo " + Dir() + "nfeConfig.ini não foi encontrado");
  }
  try {
    // The cast selects the overload that takes an object instead of a file name.
    nfe.LoadConfig(static_cast<TCustomIniFile*>(nullptr));
    FAIL();
  } catch (const EkroConfigINIException& e) {
    EXPECT_EQ(e.Message(), "O parâmetro não pode ser nil para realizar o LoadConfig");
  }
  try {
    nfe.SaveConfig(static_cast<TCustomIniFile*>(nullptr));
    FAIL();
  } catch (const EkroConfigINIException& e) {
    EXPECT_EQ(e.Message(), "O parâmetro não pode ser nil para realizar o SaveConfig");
  }
}

// After a load from an object the component works on an in-memory object of its own, with no file
// name, and does not keep the caller's.
TEST_F(ConfigTest, LoadingFromAnObjectLeavesAnEmptyInMemoryObject) {
  TMemIniFile mine;
  mine.WriteString("NFE", "UF", "MG");
  TkroNFe nfe;
  nfe.LoadConfig(&mine);
  EXPECT_EQ(nfe.UF(), "MG");
  TCustomIniFile* after = nfe.ConfigINI();
  ASSERT_NE(after, &mine);
  EXPECT_TRUE(after->FileName().empty());
  // With no file behind the component's object, an empty name saves into that object and not into
  // the default nfeConfig.ini. The pointer taken before the save is read again afterwards, so the
  // save must not replace the object.
  nfe.SaveConfig("");
  EXPECT_EQ(after->ReadString("NFE", "UF", ""), "MG");
  EXPECT_FALSE(FileExists(Dir() + "nfeConfig.ini"));
  // The caller's object is still the caller's and still usable.
  EXPECT_EQ(mine.ReadString("NFE", "UF", ""), "MG");
}

// The opposite of the previous test: when the object handed in is already the component's own, it
// must stay in place. Replacing it would destroy the very object being read, and the reads through
// the old pointer below would be invalid.
TEST_F(ConfigTest, HandingInTheComponentsOwnObjectDoesNotFreeIt) {
  TkroNFe nfe;
  TCustomIniFile* own = nfe.ConfigINI();
  own->WriteString("NFE", "UF", "BA");
  nfe.LoadConfig(own);
  EXPECT_EQ(nfe.UF(), "BA");
  EXPECT_EQ(nfe.ConfigINI(), own);
  nfe.SetUF("PE");
  nfe.SaveConfig(own);
  EXPECT_EQ(own->ReadString("NFE", "UF", ""), "PE");
}

TEST_F(ConfigTest, ClearedCertificateFileDoesNotComeBackFromTheFile) {
  TkroNFe nfe;
  nfe.SetUF("SP");
  nfe.SetCaminhoCertificado("/c/a.pfx");
  nfe.SetSenhaCertificado("x");
  nfe.SaveConfig("cfg.ini");
  // The second save goes over a file that already holds a path and a password. Empty values must
  // overwrite them; if the save skipped them, "/c/a.pfx" would return on the next load.
  nfe.SetCaminhoCertificado("");
  nfe.SetSenhaCertificado("");
  nfe.SaveConfig("cfg.ini");
  TkroNFe other;
  other.LoadConfig("cfg.ini");
  EXPECT_EQ(other.CaminhoCertificado(), "");
  EXPECT_EQ(other.SenhaCertificado(), "");
}

TEST_F(ConfigTest, FileNameRules) {
  TkroNFe nfe;
  // The folder has to exist before the cases run, because "cfg" without a separator is recognised
  // as a folder by what is on disk.
  ForceDirectories(Dir() + "cfg");
  WriteFileBytes(Dir() + "cfg/x.ini", "");
  WriteFileBytes(Dir() + "meu.ini", "");
  // A full path is used as given, a folder gets nfeConfig.ini appended, and a bare name goes under
  // Dir(). The file itself need not exist: "cfg/novo.ini" is accepted since its folder is there.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", Dir() + "nfeConfig.ini"},
      {Dir() + "cfg/x.ini", Dir() + "cfg/x.ini"},
      {Dir() + "cfg/", Dir() + "cfg/nfeConfig.ini"},
      {Dir() + "cfg", Dir() + "cfg/nfeConfig.ini"},  // a folder without its separator is a folder
      {Dir() + "cfg/novo.ini", Dir() + "cfg/novo.ini"},
      {"meu.ini", Dir() + "meu.ini"},
      {"outro.ini", Dir() + "outro.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(nfe.GetINIFilePath(c.in), c.out) << c.in;
}

// Never the host folder's file in place of one in a folder that is not there.
TEST_F(ConfigTest, AFileInAFolderThatDoesNotExistIsRefused) {
  WriteFileBytes(Dir() + "nfeConfig.ini", "[NFE]\r\nCNPJ=11111111000191\r\nUF=RJ\r\n");
  WriteFileBytes(Dir() + "meu.ini", "[NFE]\r\nCNPJ=11111111000191\r\n");
  const std::string antes = ReadFileBytes(Dir() + "nfeConfig.ini");
  // The three paths cover a name found nowhere, a name that does exist in Dir(), and a folder
  // alone. The last two would find a file if the lookup fell back to Dir().
  for (std::string path : {Dir() + "nao/existe/a.ini", Dir() + "nao/existe/meu.ini", Dir() + "nao/existe/"}) {
    TkroNFe nfe;
    for (bool salvar : {false, true}) {
      try {
        salvar ? nfe.SaveConfig(path) : nfe.LoadConfig(path);
        ADD_FAILURE() << path;
      } catch (const EkroNFeException& e) {
        // The closing separator is dropped from the searched text, so the message may name the
        // folder with or without it.
        EXPECT_NE(e.Message().find(ExcludeTrailingPathDelimiter(path)), std::string::npos) << e.Message();
      }
    }
    // Both files in Dir() hold a CNPJ, so an empty one shows that neither was loaded instead.
    EXPECT_EQ(nfe.CNPJ(), "");
  }
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeConfig.ini"), antes);
}

TEST_F(ConfigTest, SavePingsFirstAndLoadPingsAfterLoading) {
  WriteFileBytes(Dir() + "nfeConfig.ini", "[NFE]\r\nDiretorioLog=tele\r\n");
  TkroNFe nfe;
  // This save also leaves nfeConfig.ini untouched for the load that follows, since it goes to
  // another file.
  nfe.SaveConfig("outro.ini");  // DiretorioLog never set: no telemetry yet
  EXPECT_TRUE(telemetria.events.empty());
  nfe.LoadConfig("");
  EXPECT_EQ(telemetria.events, std::vector<std::string>{"LoadConfig"});
  // The line starts with "tele", a folder known only from the file just loaded, which shows that
  // the load reports after applying the values.
  EXPECT_EQ(telemetria.lines[0], "tele\\diagnosticmode\\nfe\\|||NFE|FULL|LoadConfig|11.1.65.6282");
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

// The real utilities object: secrets pass through its AES-GCM Encrypt.
TEST_F(ConfigTest, RealEncryptionKeepsSecretsOutOfTheFile) {
  // The key's path is held outside the component, so it is set before any secret is saved and
  // cleared again at the end of the test.
  SetSecretKeyFile(Dir() + "chave/secret.key");
  NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  {
    TkroNFe nfe;
    nfe.SetUF("SP");
    nfe.SetPinCode("pin-real-9876");
    nfe.GetEmailSettings()->SetSenha("email-real-5432");
    nfe.SaveConfig("real.ini");
  }
  std::string text = ReadFileBytes(Dir() + "real.ini");
  EXPECT_EQ(text.find("pin-real-9876"), std::string::npos);
  EXPECT_EQ(text.find("email-real-5432"), std::string::npos);
  // The absence of the plain text alone would also hold if the key had been dropped; the prefix
  // shows that an encrypted value was written.
  EXPECT_NE(text.find(std::string("PinCode=") + kroVexaSecretPrefix), std::string::npos);
  TkroNFe nfe;
  nfe.LoadConfig("real.ini");
  EXPECT_EQ(nfe.PinCode(), "pin-real-9876");
  EXPECT_EQ(nfe.GetEmailSettings()->Senha(), "email-real-5432");
  SetSecretKeyFile("");
}

// The key file gone: the load fails as a whole, and a save after it keeps the
// secrets the component could not read instead of writing them empty.
TEST_F(ConfigTest, AFailedLoadChangesNothingAndTheSecretsItCouldNotReadSurvive) {
  SetSecretKeyFile(Dir() + "chave/secret.key");
  NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  {
    TkroNFe nfe;
    nfe.SetUF("RS");
    nfe.SetProxy("proxy:3128");
    nfe.SetTimeOut(45000);
    nfe.SetPinCode("pin-real-9876");
    nfe.SetCSRT("csrt-real");
    nfe.GetEmailSettings()->SetSenha("email-real-5432");
    nfe.SaveConfig("");
  }
  // The memory object reads the file when it is built, so it keeps the first save's values even
  // after the file is written again.
  TMemIniFile antes(Dir() + "nfeConfig.ini");
  // Pointing at another path stands in for a lost key: the values encrypted before can no longer
  // be read.
  SetSecretKeyFile(Dir() + "outra/secret.key");
  TkroNFe nfe;
  nfe.SetCNPJ("11111111000191");
  nfe.SetUF("MG");
  EXPECT_THROW(nfe.LoadConfig(""), EkroNFeConfigException);
  EXPECT_EQ(nfe.UF(), "MG");
  EXPECT_EQ(nfe.CNPJ(), "11111111000191");
  // The proxy is stored in plain text and could have been read; it stays empty because one
  // unreadable secret rejects the whole load.
  EXPECT_EQ(nfe.Proxy(), "");
  nfe.SaveConfig("");
  TMemIniFile depois(Dir() + "nfeConfig.ini");
  for (auto [secao, chave] : {std::pair{"NFE", "PinCode"}, {"NFE", "CSRT"}, {"MAIL", "Senha"}}) {
    EXPECT_TRUE(StartsText(kroVexaSecretPrefix, depois.ReadString(secao, chave, ""))) << chave;
    // Equal text means the encrypted value was carried over untouched. Encrypting anything again
    // under the other key would give different text.
    EXPECT_EQ(depois.ReadString(secao, chave, ""), antes.ReadString(secao, chave, "")) << chave;
  }
  SetSecretKeyFile("");
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

// Every key of a file, as "[section] key=value".
std::vector<std::string> LinhasDe(const std::string& aArquivo) {
  TMemIniFile ini(aArquivo);
  TStringList secoes;
  ini.ReadSections(secoes);
  std::vector<std::string> linhas;
  // Keeps the order of sections and keys as the file gives them, so comparing two of these lists
  // also notices a line that moved.
  for (int i = 0; i < secoes.Count(); ++i) {
    TStringList valores;
    ini.ReadSectionValues(secoes[i], valores);
    for (int j = 0; j < valores.Count(); ++j) linhas.push_back("[" + secoes[i] + "] " + valores[j]);
  }
  return linhas;
}

// The key file gone: the load fails, and a save after it keeps every value
// the file holds that the host did not change, so that the file loads whole
// once the key is back.
TEST_F(ConfigTest, ASaveAfterAFailedLoadKeepsWhatTheFileHolds) {
  SetSecretKeyFile(Dir() + "chave/secret.key");
  NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  {
    TkroNFe nfe;
    FillEverything(nfe, Dir());
    nfe.SaveConfig("");
  }
  std::vector<std::string> antes = LinhasDe(Dir() + "nfeConfig.ini");
  SetSecretKeyFile(Dir() + "outra/secret.key");
  {
    TkroNFe nfe;
    EXPECT_THROW(nfe.LoadConfig(""), EkroNFeConfigException);
    // This component holds little but defaults, yet the save may not write them over the file:
    // TimeOut must stay 45000 although the component's own value is 0. The save therefore has to
    // tell a value the host changed from one it never touched.
    nfe.SaveConfig("");
    EXPECT_EQ(LinhasDe(Dir() + "nfeConfig.ini"), antes);
    nfe.SetCNPJ("99999999000191");  // what the host changes reaches the file
    nfe.GetEmailSettings()->SetPorta(2525);
    nfe.SaveConfig("");
  }
  // The expectation is the old list with just the two changed lines replaced, so each other line,
  // encrypted ones included, must still be identical and in place.
  for (std::string& linha : antes) {
    if (linha == "[NFE] CNPJ=12345678000195") linha = "[NFE] CNPJ=99999999000191";
    if (linha == "[MAIL] Porta=465") linha = "[MAIL] Porta=2525";
  }
  EXPECT_EQ(LinhasDe(Dir() + "nfeConfig.ini"), antes);
  // Back to the first key: the secrets carried through two saves without being readable must
  // decrypt again, next to the two values changed in the meantime.
  SetSecretKeyFile(Dir() + "chave/secret.key");
  TkroNFe nfe;
  nfe.LoadConfig("");
  EXPECT_EQ(nfe.CNPJ(), "99999999000191");
  EXPECT_EQ(nfe.SenhaCertificado(), "senha-do-pfx");
  EXPECT_EQ(nfe.CaminhoCertificado(), Dir() + "cert.pfx");
  EXPECT_EQ(nfe.PinCode(), "pin-1234");
  EXPECT_EQ(nfe.TimeOut(), 45000);
  EXPECT_EQ(nfe.GetEmailSettings()->Porta(), 2525);
  EXPECT_EQ(nfe.GetEmailSettings()->Senha(), "senha-do-email");
  SetSecretKeyFile("");
}

// A folder is no configuration file: by name, or as an object bound to it
// (which would read every default and load "successfully").
TEST_F(ConfigTest, AFolderIsRefusedNamingIt) {
  // Creates a folder that itself bears the default file name. Asking for "pasta" by full path then
  // resolves to pasta/nfeConfig.ini, which is a folder too, while the bare name "pasta" resolves
  // to the folder in Dir() with nothing appended.
  ForceDirectories(Dir() + "pasta/nfeConfig.ini");
  struct {
    std::string caminho, citado;
  } casos[] = {
      {Dir() + "pasta", Dir() + "pasta/nfeConfig.ini"},
      {"pasta", Dir() + "pasta"},
  };
  TkroNFe nfe;
  nfe.SetUF("PR");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    EXPECT_EQ(test::MessageOf<EkroConfigINIException>([&] { nfe.LoadConfig(c.caminho); }),
              "O caminho " + c.citado + " é uma pasta, não um arquivo de configuração");
  }
  TIniFile pasta(Dir() + "pasta");
  // Through an object the refusal arrives wrapped in the general load error, so the text is
  // searched for instead of compared whole.
  const std::string msg = test::MessageOf<EkroNFeConfigException>([&] { nfe.LoadConfig(&pasta); });
  EXPECT_NE(msg.find("O caminho " + Dir() + "pasta é uma pasta"), std::string::npos) << msg;
  EXPECT_EQ(nfe.UF(), "PR");
}

// Also for root, whom the system would let through.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplaced) {
  WriteFileBytes(Dir() + "nfeConfig.ini", "[NFE]\r\nUF=RS\r\n");
  // Takes write permission away from everyone, the owner included; the test stops here if that
  // fails, since the rest would prove nothing.
  ASSERT_EQ(::chmod((Dir() + "nfeConfig.ini").c_str(), 0444), 0);
  TkroNFe nfe;
  nfe.LoadConfig("");
  // A real change, so that a save which got through would alter the bytes compared at the end.
  nfe.SetUF("MG");
  const std::string msg = test::MessageOf<EkroNFeConfigException>([&] { nfe.SaveConfig(""); });
  EXPECT_NE(msg.find(Dir() + "nfeConfig.ini"), std::string::npos) << msg;
  EXPECT_NE(msg.find("somente leitura"), std::string::npos) << msg;
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeConfig.ini"), "[NFE]\r\nUF=RS\r\n");
}

}  // namespace
}  // namespace kro
