// Encrypt/Decrypt of the utilities object and its key file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // Keeps the pointer to the name, so the name must outlive the guard, as a literal does. The
  // value is copied, since a later setenv may invalidate what getenv returned.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v, had_ = true;
  }
  ~EnvGuard() {
    if (had_) {
      ::setenv(name_, saved_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string saved_;
  // Tells an unset variable from one set to empty text.
  bool had_ = false;
};

class VexaUtilsSecret : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    keyFile_ = Dir() + "config/kroNFe/secret.key";
    // This setting outlives the fixture, so TearDown has to clear it. The folders in the path do
    // not exist yet.
    SetSecretKeyFile(keyFile_);
  }
  void TearDown() override {
    SetSecretKeyFile("");
    test::TempDirTest::TearDown();
  }
  std::string keyFile_;
  TkroVexaUtils U;
};

TEST_F(VexaUtilsSecret, RoundTripAndAPrivateKeyFile) {
  mode_t old = ::umask(0);  // the file must be private whatever the umask
  const std::string secret = "s3nh@ çã\r\n=;";
  // This first use creates the key file and its folders, so the umask is restored only after it.
  const std::string stored = U.Encrypt(secret);
  ::umask(old);
  EXPECT_EQ(stored.rfind(kroVexaSecretPrefix, 0), 0u);
  EXPECT_EQ(stored.find("s3nh"), std::string::npos);
  EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);  // fits an INI line
  EXPECT_NE(U.Encrypt(secret), stored);                        // a fresh IV each time
  EXPECT_EQ(U.Decrypt(stored), secret);
  TkroVexaUtils other;
  // A second object can read the value because the key comes from the file, not from the object.
  EXPECT_EQ(other.Decrypt(stored), secret);

  struct stat st {};
  ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat((Dir() + "config/kroNFe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(U.Encrypt(""), "");
}

TEST_F(VexaUtilsSecret, LegacyValuesPassAndTamperedOnesAreRefused) {
  EXPECT_EQ(U.Decrypt("minhasenha"), "minhasenha");
  EXPECT_EQ(U.Decrypt(""), "");
  EXPECT_EQ(U.Decrypt("KROENC1:abc"), "KROENC1:abc");  // the prefix is exact
  EXPECT_FALSE(FileExists(keyFile_));                  // reading clear values needs no key

  const std::string stored = U.Encrypt("1234");
  const std::string prefix = kroVexaSecretPrefix;
  std::string body = stored.substr(prefix.size());
  // Start, middle and near the end. Base64 ends in at most two padding signs, so size - 3 is still
  // a data character.
  for (std::size_t pos : {std::size_t{0}, body.size() / 2, body.size() - 3}) {
    std::string t = body;
    // The replacement is another valid Base64 character, so the text still decodes and the refusal
    // has to come from checking the content.
    t[pos] = t[pos] == 'A' ? 'B' : 'A';
    EXPECT_THROW(U.Decrypt(prefix + t), EkroVexaUtilsException) << pos;
  }
  // Dropping 8 characters keeps whole groups of four, so this is still valid Base64 with its last
  // bytes gone.
  EXPECT_THROW(U.Decrypt(prefix + body.substr(0, body.size() - 8)), EkroVexaUtilsException);
  EXPECT_THROW(U.Decrypt(prefix + "!!not base64!!"), EkroVexaUtilsException);
  // A bare prefix is a damaged value, not clear text.
  EXPECT_THROW(U.Decrypt(prefix), EkroVexaUtilsException);

  // Another installation's key cannot read it; a missing key file is not made up.
  SetSecretKeyFile(Dir() + "other/secret.key");
  EXPECT_THROW(U.Decrypt(stored), EkroVexaUtilsException);
  EXPECT_FALSE(FileExists(Dir() + "other/secret.key"));
  // Encrypt, unlike Decrypt, creates the missing key. The next refusal is therefore due to a wrong
  // key, not an absent one.
  U.Encrypt("x");
  EXPECT_THROW(U.Decrypt(stored), EkroVexaUtilsException);

  // Nine bytes instead of the 32 of a proper key.
  WriteFileBytes(Dir() + "short.key", "too short");
  SetSecretKeyFile(Dir() + "short.key");
  EXPECT_THROW(U.Encrypt("x"), EkroVexaUtilsException);
}

TEST_F(VexaUtilsSecret, WhereTheKeyFileIs) {
  // The guards come before the first change, so the variables return to their old state however
  // the test ends.
  EnvGuard envKey("KRO_SECRET_KEY_FILE"), envXdg("XDG_CONFIG_HOME"), envHome("HOME");
  EXPECT_EQ(GetSecretKeyFile(), keyFile_);  // the setting first
  // From here on each step removes the source that just won, so the next one shows: the variable
  // with the full path, then XDG_CONFIG_HOME, then .config below HOME.
  SetSecretKeyFile("");
  ::setenv("KRO_SECRET_KEY_FILE", "/somewhere/k.key", 1);
  EXPECT_EQ(GetSecretKeyFile(), "/somewhere/k.key");
  ::unsetenv("KRO_SECRET_KEY_FILE");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(GetSecretKeyFile(), "/xdg/kroNFe/secret.key");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(GetSecretKeyFile(), "/home/u/.config/kroNFe/secret.key");
}

TEST_F(VexaUtilsSecret, FirstUseFromManyThreadsMakesOneKey) {
  std::vector<std::string> stored(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Separate objects share nothing but the key file, which does not exist yet when the threads
      // start.
      TkroVexaUtils own;
      stored[i] = own.Encrypt("v" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  // One object reads all eight values with one key. Had two threads kept different keys, some
  // value would be refused here.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(U.Decrypt(stored[i]), "v" + std::to_string(i));
}

}  // namespace
}  // namespace kro
