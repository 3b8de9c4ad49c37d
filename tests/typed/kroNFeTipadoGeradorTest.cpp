// The generated classes are what the table gives, and the generator refuses
// a table that the vm60 dictionary contradicts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {
namespace {

// SourceDir() must end in a slash, as the path is joined straight on. The quotes keep a directory
// with spaces as one argument.
std::string Gerador() { return "/usr/bin/python3 '" + SourceDir() + "Templates/tools/gera_tipado.py'"; }

TEST(GeradorTipado, GeneratedFilesMatchTheTable) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string command = Gerador() + " --check 2>&1";
  // A nonzero result also covers a script that could not run.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The temporary directory takes the altered table, so the shipped one is never written to.
class GeradorRecusa : public TempDirTest {};

// Each case changes one line of the shipped table.
TEST_F(GeradorRecusa, ATableTheDictionaryContradicts) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string tabela = ReadFileBytes(SourceDir() + "Templates/tools/NFeTipado.table");
  // `de` must match the table character by character, spaces included; `motivo` is a part of the
  // message expected.
  struct Caso {
    const char *de, *para, *motivo;
  };
  const Caso casos[] = {
      {"  natOp         natOp_B04           text", "  natOp         natOp_B99           text",
       "field natOp_B99 is not in the dictionary"},
      {"  teSVCSP                   8   refuse", "  teSVCSP                   8",
       "code 8 of TTipoEmissao (teSVCSP) is not allowed in tpEmis_B22"},
      {"  csosnVazio                0   -> \"\"", "  csosnVazio                0",
       "code 0 of TCSOSNIcms (csosnVazio) is not allowed in CSOSN_N12a"},
      {"  modelo        mod_BA07            integer digits=2", "  modelo        mod_BA07            integer",
       "mod_BA07 allows 01: give digits=2"},
      {"list TNVECollection TNVECollectionItem part NVE", "list TNVECollection TNVECollectionItem part NVX",
       "group NVX is not in the dictionary"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.motivo);
    // Without flags only the first occurrence is replaced.
    const std::string alterada = StringReplace(tabela, c.de, c.para, TReplaceFlag::None);
    // An unchanged text means that `de` is no longer in the table and the case would test nothing.
    ASSERT_NE(alterada, tabela);
    const std::string arquivo = Dir() + "NFeTipado.table";
    WriteFileBytes(arquivo, alterada);
    const std::string command = Gerador() + " --validate --table '" + arquivo + "' 2>&1";
    // Closes the pipe if the test is left early.
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(command.c_str(), "r"), pclose);
    std::string saida;
    char buf[512];
    while (std::size_t n = fread(buf, 1, sizeof buf, p.get())) saida.append(buf, n);
    // release() gives up ownership, so pclose runs once and its exit status can be checked.
    EXPECT_NE(pclose(p.release()), 0);
    EXPECT_NE(saida.find(c.motivo), std::string::npos) << saida;
  }
}

}  // namespace
}  // namespace kro::test
