// The layer rule of DEVELOPING.md: what a folder of the library may include.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "kroTestSupport.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

struct TCamada {
  const char* Pasta;
  std::vector<std::string> Pode;  // folders its files may include
};

// Each include of the project's own headers in aPasta that names a folder
// outside aPode, as "file: include".
std::vector<std::string> Violacoes(const TCamada& aCamada) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> r;
  const fs::path raiz = fs::path(test::SourceDir()) / aCamada.Pasta;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(e.path());
    for (std::string linha; std::getline(in, linha);) {
      std::smatch m;
      if (!std::regex_search(linha, m, include)) continue;
      const std::string alvo = m[1];
      if (alvo.find('/') == std::string::npos) continue;  // beside the file
      bool ok = false;
      for (const std::string& p : aCamada.Pode) ok = ok || alvo.starts_with(p);
      if (!ok) r.push_back(fs::relative(e.path(), test::SourceDir()).string() + ": " + alvo);
    }
  }
  return r;
}

TEST(LayersTest, LowerLayersIncludeNothingFromTheLayersAbove) {
  const TCamada camadas[] = {
      {"platform/vcl", {"platform/vcl/"}},
      {"platform", {"platform/"}},
      {"foundation", {"platform/", "foundation/"}},
  };
  for (const TCamada& c : camadas) {
    SCOPED_TRACE(c.Pasta);
    EXPECT_EQ(Violacoes(c), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kro
