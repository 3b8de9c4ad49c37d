// The shipped servers files against the published endpoint lists they are
// generated from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "kroServersTestSupport.h"
#include "kroTestSupport.h"

namespace kro::test {
namespace {

const std::vector<std::string> kUFs = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                       "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                       "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

struct Environment {
  std::string suffix;   // file name part
  std::string element;  // element of the endpoint lists
  std::string portal;   // the national portal's web-services page
};
const std::vector<Environment> kEnvironments = {
    {"Hom", "homologacao", "https://hom.nfe.fazenda.gov.br/portal/WebServices.aspx"},
    {"Prod", "producao", "https://www.nfe.fazenda.gov.br/portal/WebServices.aspx"},
};

// Keys of manual vm60 and the element of the 4.00 list each comes from.
const std::vector<std::pair<std::string, std::string>> kVm60Keys = {
    {"NfeStatusServico4", "NfeStatusServico"}, {"NfeRecepcao4", "NfeAutorizacao"},
    {"NfeRetRecepcao4", "NfeRetAutorizacao"},  {"NfeConsulta4", "NfeConsultaProtocolo"},
    {"NfeInutilizacao4", "NfeInutilizacao"},   {"CadConsulta4", "NfeConsultaCadastro"},
    {"nfeRecepcaoEvento4", "RecepcaoEvento"},
};

std::string ServersDir() { return SourceDir() + "Templates/Servidores/"; }
std::string WsdlDir() { return SharedDir() + "wsdl/"; }

class ServersFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xmlInitParser();
    v400_ = new EndpointList(LoadEndpointList(WsdlDir() + "wsnfe_4.00_mod55.xml"));
    v310_ = new EndpointList(LoadEndpointList(WsdlDir() + "nfe_ws3_mod55.xml"));
    v200_ = new EndpointList(LoadEndpointList(WsdlDir() + "nfe_ws2.xml"));
    authorities_ = new std::map<std::string, std::string>(LoadAuthorities(WsdlDir() + "autorizadores.json"));
  }
  static void TearDownTestSuite() {
    delete v400_;
    delete v310_;
    delete v200_;
    delete authorities_;
  }
  static IniText Load(const std::string& name) {
    EXPECT_TRUE(FileExists(ServersDir() + name)) << name;
    return ParseIni(ServersDir() + name);
  }
  static std::string Url(const EndpointList& list, const std::string& authority, const std::string& env,
                         const std::string& element) {
    auto a = list.find(authority);
    if (a == list.end()) return "";
    auto e = a->second.find(env);
    if (e == a->second.end()) return "";
    auto s = e->second.find(element);
    return s == e->second.end() ? "" : s->second;
  }
  static std::string Value(const IniText& ini, const std::string& section, const std::string& key) {
    const IniSection* s = ini.Section(section);
    const std::string* v = s ? s->Find(key) : nullptr;
    return v ? *v : "";
  }

  static EndpointList* v400_;
  static EndpointList* v310_;
  static EndpointList* v200_;
  static std::map<std::string, std::string>* authorities_;
};
EndpointList* ServersFiles::v400_ = nullptr;
EndpointList* ServersFiles::v310_ = nullptr;
EndpointList* ServersFiles::v200_ = nullptr;
std::map<std::string, std::string>* ServersFiles::authorities_ = nullptr;

TEST_F(ServersFiles, EveryUfAndNationalSectionCarriesTheCurrentServices) {
  ASSERT_EQ(authorities_->size(), 32u);
  for (const auto& env : kEnvironments) {
    IniText ini = Load("nfeServidores" + env.suffix + ".ini");
    std::vector<std::string> sections = kUFs;
    sections.insert(sections.end(), {"SVCAN", "SVCRS"});
    for (const auto& name : sections) {
      SCOPED_TRACE(env.suffix + " [" + name + "]");
      ASSERT_NE(ini.Section(name), nullptr);
      // Register queries are missing where the authority publishes none (AM, SVAN, SVCAN).
      for (const auto& [key, element] : kVm60Keys)
        if (key != "CadConsulta4") {
          EXPECT_FALSE(Value(ini, name, key).empty()) << key;
        }
      // The national queries read the issuer's section.
      for (const char* key : {"nfeDistDFeInteresse", "nfeConsultaNFDest", "NFeDownloadNf"})
        EXPECT_FALSE(Value(ini, name, key).empty()) << key;
    }
    for (const auto& uf : kUFs)
      for (const char* key : {"NfeStatusServico3", "NfeRecepcao3", "NfeRetRecepcao3", "NfeConsulta3",
                              "nfeRecepcaoEvento3", "NfeStatusServico2", "NfeRecepcao2", "NfeStatusServico"})
        EXPECT_FALSE(Value(ini, uf, key).empty()) << env.suffix << " [" << uf << "] " << key;
    SCOPED_TRACE(env.suffix + " [AN]");
    ASSERT_NE(ini.Section("AN"), nullptr);
    for (const char* key : {"nfeRecepcaoEvento4", "nfeRecepcaoEvento3", "nfeRecepcaoEvento",
                            "nfeDistDFeInteresse", "nfeConsultaDFe", "nfeConsultaNFDest", "NFeDownloadNf"})
      EXPECT_FALSE(Value(ini, "AN", key).empty()) << key;
    EXPECT_EQ(Value(ini, "AN", "NfeStatusServico4"), "") << "the national environment authorises nothing";
  }
}

TEST_F(ServersFiles, EveryValueIsAnHttpsUrlAndNothingIsDuplicated) {
  for (const char* name :
       {"nfeServidoresHom.ini", "nfeServidoresProd.ini", "nfeServidoresHomSCAN.ini",
        "nfeServidoresProdSCAN.ini", "nfeServidoresHomDPEC.ini", "nfeServidoresProdDPEC.ini"}) {
    SCOPED_TRACE(name);
    IniText ini = Load(name);
    EXPECT_TRUE(ini.duplicates.empty()) << ini.duplicates.front();
    EXPECT_TRUE(ini.strayLines.empty()) << ini.strayLines.front();
    for (const auto& s : ini.sections)
      for (const auto& [key, value] : s.entries) {
        EXPECT_TRUE(value.rfind("https://", 0) == 0) << s.name << "/" << key << "=" << value;
        EXPECT_EQ(value.find_first_of(" \t\r\""), std::string::npos) << s.name << "/" << key;
      }
  }
}

// A UF served by a virtual authority reads that authority's endpoints; every
// other section reads its own, and a service published without a URL has no key.
TEST_F(ServersFiles, CurrentKeysMatchTheAuthorityOfEachSection) {
  int virtualUfs = 0;
  for (const auto& env : kEnvironments) {
    IniText ini = Load("nfeServidores" + env.suffix + ".ini");
    std::vector<std::string> sections = kUFs;
    sections.insert(sections.end(), {"SVCAN", "SVCRS"});
    for (const auto& name : sections) {
      const std::string authority = authorities_->at(name);
      if (authority == "SVRS" || authority == "SVAN") ++virtualUfs;
      for (const auto& [key, element] : kVm60Keys)
        EXPECT_EQ(Value(ini, name, key), Url(*v400_, authority, env.element, element))
            << env.suffix << " [" << name << "] " << key << " (" << authority << ")";
    }
    EXPECT_EQ(Value(ini, "AN", "nfeRecepcaoEvento4"), Url(*v400_, "AN", env.element, "RecepcaoEvento"));
    EXPECT_EQ(Value(ini, "AN", "nfeConsultaNFDest"), Url(*v400_, "AN", env.element, "NfeConsultaDest"));
    EXPECT_EQ(Value(ini, "AN", "NFeDownloadNf"), Url(*v400_, "AN", env.element, "NfeDownloadNF"));
    // The distribution query, the destined-NF-e query and the download read
    // the issuer's section: the national service everywhere.
    for (const auto& [key, element] :
         std::vector<std::pair<std::string, std::string>>{{"nfeDistDFeInteresse", "NfeDistribuicaoDFe"},
                                                          {"nfeConsultaNFDest", "NfeConsultaDest"},
                                                          {"NFeDownloadNf", "NfeDownloadNF"}}) {
      const std::string national = Url(*v400_, "AN", env.element, element);
      for (const auto& s : ini.sections)
        if (s.name != "Portal") {
          EXPECT_EQ(Value(ini, s.name, key), national) << s.name << " " << key;
        }
    }
  }
  EXPECT_GT(virtualUfs, 20);
  EXPECT_EQ(authorities_->at("MA"), "SVAN");
}

TEST_F(ServersFiles, RetiredLayoutsComeFromTheirOwnLists) {
  for (const auto& env : kEnvironments) {
    SCOPED_TRACE(env.suffix);
    IniText ini = Load("nfeServidores" + env.suffix + ".ini");
    const std::string& e = env.element;
    // 3.10: CE still had its own services, RS-served AC used SVRS, SVCAN had no voiding.
    EXPECT_EQ(Value(ini, "CE", "NfeRecepcao3"), Url(*v310_, "CE", e, "NfeAutorizacao"));
    EXPECT_EQ(Value(ini, "CE", "NfeRecepcao4"), Url(*v400_, "SVRS", e, "NfeAutorizacao"));
    EXPECT_EQ(Value(ini, "AC", "NfeRetRecepcao3"), Url(*v310_, "SVRS", e, "NfeRetAutorizacao"));
    EXPECT_EQ(Value(ini, "SP", "NfeConsulta3"), Url(*v310_, "SP", e, "NfeConsultaProtocolo"));
    EXPECT_EQ(Value(ini, "AN", "nfeRecepcaoEvento3"), Url(*v310_, "AN", e, "RecepcaoEvento"));
    EXPECT_EQ(Value(ini, "SVCAN", "NfeInutilizacao3"), "");
    // 2.00: both the vm40 and the vm30 keys; ES kept its own register query.
    EXPECT_EQ(Value(ini, "SP", "NfeStatusServico2"), Url(*v200_, "SP", e, "NfeStatusServico"));
    EXPECT_EQ(Value(ini, "SP", "NfeStatusServico"), Url(*v200_, "SP", e, "NfeStatusServico"));
    EXPECT_EQ(Value(ini, "MG", "NfeCancelamento2"), Url(*v200_, "MG", e, "NfeCancelamento"));
    EXPECT_EQ(Value(ini, "ES", "CadConsulta2"), Url(*v200_, "ES", e, "CadConsultaCadastro"));
    EXPECT_EQ(Value(ini, "ES", "NfeRecepcao2"), Url(*v200_, "SVRS", e, "NfeRecepcao"));
    EXPECT_EQ(Value(ini, "MA", "NfeRecepcao"), Url(*v200_, "SVAN", e, "NfeRecepcao"));
    EXPECT_FALSE(Value(ini, "ES", "CadConsulta2").empty());
  }
}

TEST_F(ServersFiles, ContingencyPairsCarryTheNationalContingencyServices) {
  for (const auto& env : kEnvironments) {
    SCOPED_TRACE(env.suffix);
    IniText dpec = Load("nfeServidores" + env.suffix + "DPEC.ini");
    EXPECT_EQ(Value(dpec, "AN", "NfeRecepcao"), Url(*v200_, "DPEC", env.element, "SCERecepcaoRFB"));
    EXPECT_EQ(Value(dpec, "AN", "NfeConsulta"), Url(*v200_, "DPEC", env.element, "SCEConsultaRFB"));
    EXPECT_FALSE(Value(dpec, "AN", "NfeRecepcao").empty());

    IniText scan = Load("nfeServidores" + env.suffix + "SCAN.ini");
    EXPECT_EQ(Value(scan, "AN", "NfeRecepcao2"), Url(*v200_, "SCAN", env.element, "NfeRecepcao"));
    EXPECT_EQ(Value(scan, "AN", "NfeStatusServico"), Url(*v200_, "SCAN", env.element, "NfeStatusServico"));
    EXPECT_EQ(Value(scan, "AN", "nfeRecepcaoEvento"), Url(*v200_, "SCAN", env.element, "RecepcaoEvento"));
    EXPECT_FALSE(Value(scan, "AN", "NfeRecepcao2").empty());
  }
}

// The refresh accepts a download only when it contains this line; it lives in
// a section no lookup asks for, so reading the file is unaffected by it.
TEST_F(ServersFiles, EachFileCarriesTheMarkerOfItsEnvironment) {
  for (const auto& env : kEnvironments)
    for (const char* kind : {"", "SCAN", "DPEC"}) {
      const std::string name = "nfeServidores" + env.suffix + kind + ".ini";
      SCOPED_TRACE(name);
      const std::string marker = "endereco=" + env.portal;
      const std::string text = ReadFileBytes(ServersDir() + name);
      EXPECT_TRUE(ContainsText(text, marker));
      const Environment& other = env.suffix == "Hom" ? kEnvironments[1] : kEnvironments[0];
      EXPECT_FALSE(ContainsText(text, "endereco=" + other.portal)) << "marker of the other environment";
      IniText ini = ParseIni(ServersDir() + name);
      EXPECT_EQ(Value(ini, "Portal", "endereco"), env.portal);
      for (const auto& s : ini.sections)
        if (s.name != "Portal") {
          EXPECT_EQ(s.Find("endereco"), nullptr) << s.name;
        }
    }
}

class ServersGenerator : public TempDirTest {};

// The committed files are what the generator writes from the current lists.
TEST_F(ServersGenerator, CommittedFilesAreUpToDate) {
  const std::string script = SourceDir() + "Templates/tools/servers/gerar_servidores.py";
  const std::string cmd =
      "/usr/bin/python3 '" + script + "' --wsdl '" + WsdlDir() + "' --out '" + Dir() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char* name :
       {"nfeServidoresHom.ini", "nfeServidoresProd.ini", "nfeServidoresHomSCAN.ini",
        "nfeServidoresProdSCAN.ini", "nfeServidoresHomDPEC.ini", "nfeServidoresProdDPEC.ini"})
    EXPECT_EQ(ReadFileBytes(Dir() + name), ReadFileBytes(ServersDir() + name))
        << name << ": run the generator again and commit what it writes";
}

}  // namespace
}  // namespace kro::test
