#include "foundation/kroNFeException.h"

#include <gtest/gtest.h>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {
namespace {

class ExceptionLogTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    OnError = nullptr;
    SetClock(nullptr);
    SetVexaInstalledVersionSource(nullptr);
    test::TempDirTest::TearDown();
  }
};

TEST_F(ExceptionLogTest, LeafClassWritesOneLineBesideTheHost) {
  SetClock([] { return TDateTime::Encode(2024, 3, 9, 14, 5, 33, 7, std::chrono::minutes(-180)); });
  SetVexaInstalledVersionSource([] { return std::string("1.1.1.1111"); });
  { EkroNFeCheckParams e("x", ""); EXPECT_STREQ(e.ClassName(), "EkroNFeCheckParams"); }
  std::string log = ReadFileBytes(Dir() + "nfe_exception.log");
  EXPECT_EQ(log, "[09/03/2024 14:05:33:007] " + std::to_string(GetCurrentThreadId()) +
                     " - EkroNFeCheckParams : x\r\n");
}

TEST_F(ExceptionLogTest, PlainBaseWritesNoLineButFiresTheHook) {
  std::string seen;
  OnError = [&](EkroException& e) { seen = std::string(e.ClassName()) + ":" + e.Message(); };
  {
    EkroException e("plain", "");
    EXPECT_EQ(FSingleton.load(), &e);
  }
  EXPECT_EQ(FSingleton.load(), nullptr);
  EXPECT_EQ(seen, "EkroException:plain");
  EXPECT_FALSE(FileExists(Dir() + "nfe_exception.log"));
}

}  // namespace
}  // namespace kro
