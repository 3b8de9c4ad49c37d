// The generated classes are what the table gives, and the generator refuses
// a table that the vm60 dictionary contradicts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {
namespace {

std::string Gerador() { return "/usr/bin/python3 '" + SourceDir() + "Templates/tools/gera_tipado.py'"; }

TEST(GeradorTipado, GeneratedFilesMatchTheTable) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string command = Gerador() + " --check 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace kro::test
