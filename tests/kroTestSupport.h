// Helpers shared by the test programs: where the shared schemas and fixtures
// are, and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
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

// Runs a shell command; its exit status and what it wrote (stdout and stderr).
struct TRunResult {
  int Exit = -1;
  std::string Output;  // stdout and stderr
};

inline TRunResult RunCommand(const std::string& aCommand) {
  TRunResult r;
  FILE* p = ::popen((aCommand + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Output.append(buf.data(), n);
  int status = ::pclose(p);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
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
