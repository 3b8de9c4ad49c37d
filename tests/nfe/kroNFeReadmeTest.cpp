// The component's doors that README.md lists are ones a host can call.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "kroTestSupport.h"

namespace kro {
namespace {

// Names of the members kroNFe.h declares only outside its public sections.
std::set<std::string> MembrosNaoPublicos() {
  std::istringstream cabecalho(ReadFileBytes(test::SourceDir() + "nfe/kroNFe.h"));
  const std::regex secao("^\\s*(public|protected|private):");
  const std::regex membro("\\b([A-Z][A-Za-z0-9_]*)\\(");
  std::set<std::string> publicos, outros;
  bool publico = true;
  std::string linha;
  while (std::getline(cabecalho, linha)) {
    std::smatch m;
    if (std::regex_search(linha, m, secao)) publico = m[1] == "public";
    if (linha.find("//") != std::string::npos) linha.resize(linha.find("//"));
    for (std::sregex_iterator i(linha.begin(), linha.end(), membro), fim; i != fim; ++i)
      (publico ? publicos : outros).insert((*i)[1]);
  }
  std::set<std::string> so;
  for (const std::string& n : outros)
    if (!publicos.count(n)) so.insert(n);
  return so;
}

TEST(ReadmeTest, TheComponentsListedDoorsArePublic) {
  const std::set<std::string> ocultos = MembrosNaoPublicos();
  ASSERT_TRUE(ocultos.count("AtualizaDadosNFeEventos")) << "the header reads as expected";
  std::istringstream readme(ReadFileBytes(test::SourceDir() + "README.md"));
  const std::regex nome("`([A-Za-z][A-Za-z0-9_]*)`");
  bool doTkroNFe = false;
  std::string linha;
  while (std::getline(readme, linha)) {
    // A bullet of the component and the lines that continue it.
    if (linha.rfind("- ", 0) == 0) doTkroNFe = linha.rfind("- `TkroNFe`", 0) == 0;
    if (!doTkroNFe) continue;
    for (std::sregex_iterator i(linha.begin(), linha.end(), nome), fim; i != fim; ++i)
      EXPECT_FALSE(ocultos.count((*i)[1])) << (*i)[1] << " is not a door a host can call";
  }
}

}  // namespace
}  // namespace kro
