// Helpers shared by the test programs: where the shared schemas and fixtures
// are, and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {

// ../shared beside the project, or $KRO_SHARED.
inline std::string SharedDir() {
  if (const char* env = std::getenv("KRO_SHARED"); env && *env) return IncludeTrailingPathDelimiter(env);
  return IncludeTrailingPathDelimiter(KRO_SHARED_DIR_DEFAULT);
}

inline std::string SourceDir() { return IncludeTrailingPathDelimiter(KRO_SOURCE_DIR); }

inline std::string SharedFile(const std::string& relative) { return SharedDir() + relative; }

// Message of the exception of type E that f raises; fails the test otherwise.
template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return {};
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

// A fresh folder for one test, removed afterwards; it also stands in for the
// folder of the host program.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (auto& c : name)
      if (c == '/') c = '_';
    dir_ = (fs::temp_directory_path() / ("kro-" + std::to_string(::getpid()) + "-" + name)).string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dir_ = IncludeTrailingPathDelimiter(dir_);
    SetHostDir(dir_);
  }
  void TearDown() override {
    SetHostDir("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace kro::test
