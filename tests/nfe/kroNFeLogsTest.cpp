// Settings snapshot, request logs and index files.
#include <gtest/gtest.h>

#include "kroNFeFakes.h"
#include "platform/vcl/kroVclIniFiles.h"

namespace kro {
namespace {

using LogsTest = test::NFeTest;

TEST_F(LogsTest, LogWritesCRLFLinesAndFiresBothEvents) {
  TkroNFe nfe;
  std::vector<std::string> seen;
  nfe.OnLog = [&](const std::string& n, const std::string& i, const std::string& f) {
    seen.push_back("log:" + n + "," + i + "," + f);
  };
  nfe.SetOnLogContent(
      [&](const std::string& n, const std::string& i, const std::string& f, const std::string& c) {
        seen.push_back("content:" + n + "," + i + "," + f + "," + c);
      });
  nfe.Log("a\nb", "env-lot", "15");
  EXPECT_EQ(ReadFileBytes(Dir() + "Log/15-env-lot.xml"), "a\r\nb\r\n");
  nfe.Log("x\r\ny\rz", "rec", "", "proprio.xml");
  EXPECT_EQ(ReadFileBytes(Dir() + "Log/proprio.xml"), "x\r\ny\r\nz\r\n");
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "log:env-lot,15," + Dir() + "Log/15-env-lot.xml", "content:env-lot,15,15-env-lot.xml,a\nb",
                "log:rec,," + Dir() + "Log/proprio.xml", "content:rec,,proprio.xml,x\r\ny\rz"}));
  // An existing file is replaced.
  nfe.Log("novo", "env-lot", "15");
  EXPECT_EQ(ReadFileBytes(Dir() + "Log/15-env-lot.xml"), "novo\r\n");
}

TEST_F(LogsTest, WithLogsOffOnlyTheContentEventFires) {
  TkroNFe nfe;
  nfe.SetSalvarLogsEmDisco(false);
  int logs = 0;
  std::string file;
  nfe.OnLog = [&](const std::string&, const std::string&, const std::string&) { ++logs; };
  nfe.SetOnLogContent(
      [&](const std::string&, const std::string&, const std::string& f, const std::string&) { file = f; });
  nfe.Log("<a/>", "sta", "1");
  EXPECT_EQ(logs, 0);
  EXPECT_EQ(file, "1-sta.xml");
  EXPECT_FALSE(DirectoryExists(Dir() + "Log"));
  WriteFileBytes(Dir() + "lote.xml", "<NFe><infNFe Id=\"NFe1\"/></NFe>");
  nfe.SaveFileChavesTemporario("lote.xml");
  EXPECT_FALSE(DirectoryExists(Dir() + "XmlDestinatario"));
}

TEST_F(LogsTest, LogFolderThatCannotBeMade) {
  TkroNFe nfe;
  WriteFileBytes(Dir() + "arquivo", "");
  nfe.SetDiretorioLog(Dir() + "arquivo/log");
  try {
    nfe.Log("x", "sta", "1");
    FAIL();
  } catch (const EkroLogException& e) {
    EXPECT_EQ(e.Message(), "Diretório de log não pode ser criado ou está vazio: " + Dir() + "arquivo/log");
  }
  TStringList list;
  EXPECT_THROW(nfe.ListarLogs(&list, TLogFilter::lfXml, ""), EkroNFeLogException);
}

TEST_F(LogsTest, ListarLogsMasks) {
  TkroNFe nfe;
  ForceDirectories(Dir() + "Log");
  for (const char* f : {"2024-1-sta.xml", "2024-1-ped-sta.xml", "999-1-sta.xml", "1-cad.xml", "123-rec.xml",
                        "9-pro-rec.xml", "nota.txt"})
    WriteFileBytes(Dir() + "Log/" + f, "");
  auto list = [&](TLogFilter filter, const std::string& custom) {
    TStringList l;
    l.Add("velha");
    nfe.ListarLogs(&l, filter, custom);
    std::vector<std::string> names;
    for (const auto& p : l) names.push_back(ExtractFileName(p));
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list(TLogFilter::lfSta, ""), (V{"2024-1-ped-sta.xml", "2024-1-sta.xml", "999-1-sta.xml"}));
  EXPECT_EQ(list(TLogFilter::lfPedSta, ""), (V{"2024-1-ped-sta.xml"}));
  EXPECT_EQ(list(TLogFilter::lfSta, "2024"), (V{"2024-1-ped-sta.xml", "2024-1-sta.xml"}));
  EXPECT_EQ(list(TLogFilter::lfSta, "   "), (V{"2024-1-ped-sta.xml", "2024-1-sta.xml", "999-1-sta.xml"}));
  EXPECT_EQ(list(TLogFilter::lfCustom, "*-cad.xml"), (V{"1-cad.xml"}));
  EXPECT_EQ(list(TLogFilter::lfRec, "123"), (V{"123-rec.xml"}));
  EXPECT_EQ(list(TLogFilter::lfXml, "").size(), 6u);
  // A mask never leaves the log folder.
  EXPECT_EQ(list(TLogFilter::lfCustom, "../*"), V{});
  TStringList l;
  nfe.ListarLogs(&l, TLogFilter::lfProRec, "");
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l[0], Dir() + "Log/9-pro-rec.xml");
  try {
    nfe.ListarLogs(nullptr, TLogFilter::lfXml, "");
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "Parâmetro aList não foi instanciado (nil).");
  }
}

TEST_F(LogsTest, LerLogReadsRelativeToTheHostFolder) {
  TkroNFe nfe;
  ForceDirectories(Dir() + "Log");
  WriteFileBytes(Dir() + "Log/1-sta.xml", "<retConsStatServ/>");
  EXPECT_EQ(nfe.LerLog("Log\\1-sta.xml"), "<retConsStatServ/>");
  EXPECT_EQ(nfe.LerLog(Dir() + "Log/1-sta.xml"), "<retConsStatServ/>");
  try {
    nfe.LerLog("Log/falta.xml");
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "Arquivo de log " + Dir() + "Log/falta.xml não encontrado.");
  }
}

TEST_F(LogsTest, IndexFilesOfABatchPointAtItsLog) {
  TkroNFe nfe;
  const std::string keys[] = {"35240312345678000195550010000000011000000011",
                              "35240312345678000195550010000000021000000021",
                              "35240312345678000195550010000000031000000031"};
  std::string lote =
      "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>15</idLote>";
  for (const auto& k : keys) lote += "<NFe><infNFe Id=\"NFe" + k + "\" versao=\"4.00\"/></NFe>";
  lote += "</enviNFe>";
  nfe.Log(lote, "env-lot", "15");
  nfe.SaveFileChavesTemporario("15-env-lot.xml");
  nfe.SaveFileTemporario("351000000000001", "15-env-lot.xml");
  for (const auto& name : {keys[0], keys[1], keys[2], std::string("351000000000001")})
    EXPECT_EQ(ReadFileBytes(Dir() + "XmlDestinatario/" + name), "env-lot=15-env-lot.xml") << name;
  // A receipt from an answer cannot name a file outside the recipient folder.
  EXPECT_THROW(nfe.SaveFileTemporario("../fora", "x"), EkroNFeIndexException);
  EXPECT_FALSE(FileExists(Dir() + "fora"));
}

TEST_F(LogsTest, SnapshotTakesTheSettings) {
  TkroNFe nfe;
  WriteFileBytes(Dir() + "hom.ini", "[SP]\r\nNfeStatusServico4=https://h/\r\n");
  nfe.SetArquivoServidoresHom("hom.ini");
  nfe.SetArquivoServidoresProd("prod.ini");
  nfe.SetUF("sp");
  nfe.SetCNPJ("12345678000195");
  nfe.SetModoOperacao(TModoOperacao::moSVCAN);
  nfe.SetTimeOut(10);
  nfe.SetValidarEsquemaAntesEnvio(true);
  nfe.SetIgnoreInvalidCertificates(true);
  nfe.NomeCertificado().SetText("CERT");
  nfe.SetDiretorioTemplates("T\\");
  nfe.SetVersaoManual(TVersaoManual::vm50a);
  const TNFeData& d = nfe.NFeData();
  EXPECT_EQ(d.ArquivoServidoresHom, Dir() + "hom.ini");
  EXPECT_EQ(d.ArquivoServidoresProd, Dir() + "prod.ini");
  ASSERT_NE(d.ServersIni, nullptr);
  EXPECT_EQ(d.ServersIni->ReadString("SP", "NfeStatusServico4", ""), "https://h/");
  EXPECT_EQ(d.Ambiente, TAmbienteKind::akHomologacao);
  EXPECT_EQ(d.AmbienteStr, "2");
  EXPECT_EQ(d.DiretorioLog, "Log/");
  EXPECT_TRUE(d.ValidarEsquemaAntesEnvio);
  EXPECT_TRUE(d.IgnoreInvalidCertificates);
  EXPECT_EQ(d.TimeOut, 10);
  EXPECT_EQ(d.DiretorioEsquemas, Dir() + "Esquemas/vm50a/");
  EXPECT_EQ(d.DiretorioTemplates, Dir() + "T/vm50a/");
  EXPECT_EQ(d.NomeCeritificado, "CERT\r\n");
  EXPECT_EQ(d.VersaoManual, TVersaoManual::vm50a);
  EXPECT_EQ(d.LocalCode, "35");
  EXPECT_EQ(d.UF, "SP");
  EXPECT_EQ(d.CNPJ, "12345678000195");
  EXPECT_EQ(d.ModoOperacao, TModoOperacao::moSVCAN);
  // Production with its file missing: the servers object stays as it was.
  TIniFile* before = d.ServersIni;
  nfe.SetAmbiente(TAmbienteKind::akProducao);
  nfe.UpdateNFeData();
  EXPECT_EQ(d.ServersIni, before);
  EXPECT_EQ(d.AmbienteStr, "1");
}

TEST_F(LogsTest, SnapshotNeverKeepsAFreedServersObject) {
  TkroNFe nfe;
  WriteFileBytes(Dir() + "hom.ini", "[SP]\r\nk=hom\r\n");
  WriteFileBytes(Dir() + "prod.ini", "[SP]\r\nk=prod\r\n");
  nfe.SetArquivoServidoresHom("hom.ini");
  nfe.SetArquivoServidoresProd("prod.ini");
  nfe.UpdateNFeData();
  nfe.SetAmbiente(TAmbienteKind::akProducao);
  nfe.GetServersIni();  // replaces the object of the homologation file
  ASSERT_NE(nfe.NFeData().ServersIni, nullptr);
  EXPECT_EQ(nfe.NFeData().ServersIni->ReadString("SP", "k", ""), "prod");
}

TEST_F(LogsTest, LoadServersOpensTheFileOfTheEnvironment) {
  TkroNFe nfe;
  nfe.SetArquivoServidoresHom("falta.ini");
  try {
    nfe.LoadServers();
    FAIL();
  } catch (const EkroFileNotFoundException& e) {
    EXPECT_EQ(e.Message(), "O arquivo de servidores informado não existe: " + Dir() + "falta.ini");
  }
  WriteFileBytes(Dir() + "falta.ini", "");
  TIniFile* a = nfe.GetServersIni();
  EXPECT_EQ(a->FileName(), Dir() + "falta.ini");
  EXPECT_EQ(nfe.GetServersIni(), a);
}

}  // namespace
}  // namespace kro
