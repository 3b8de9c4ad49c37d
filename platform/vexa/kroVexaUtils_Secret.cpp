// Encrypt/Decrypt of TkroVexaUtils: AES-256-GCM under a key file of the
// installation, created on first use and readable by its owner only.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Secrets are stored as a prefix followed by the Base64 of IV, ciphertext and GCM tag. Encrypt and
// Decrypt both take the key from InstallationKey, which looks in the gKeys cache, then in the key
// file, and creates a file only for Encrypt. GetSecretKeyFile picks the path; gKeyMutex guards
// both the configured path and the cache. Failures reach the caller as EkroVexaUtilsException.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kIvSize = 12;
constexpr std::size_t kTagSize = 16;
using TKey = std::array<unsigned char, kKeySize>;

std::mutex gKeyMutex;
std::string gKeyFileSetting;
std::map<std::string, TKey> gKeys;  // by key file

std::string ErrnoText() { return std::strerror(errno); }

// Makes the missing folders of a path, each readable by its owner only.
void MakePrivateFolders(const std::string& aFolder) {
  // Grows the path part by part, so "/a/b" makes "/a" and then "/a/b". An empty part before any
  // name stands for the leading slash; later empty parts are skipped.
  std::string path;
  for (const std::string& part : SplitAny(aFolder, "/")) {
    if (part.empty()) {
      if (path.empty()) path = "/";
      continue;
    }
    path += (path.empty() || path.back() == '/') ? part : "/" + part;
    // EEXIST is accepted because the folder may be there already or another process may just have
    // made it; the mode of an existing folder is left alone.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      throw EkroVexaUtilsException(Format("Could not create the folder %s: %s", {path, ErrnoText()}));
  }
}

// Returns false only when the file does not exist. Any other failure throws, so a key file that is
// merely unreadable is not treated as a first use.
bool ReadKey(const std::string& aPath, TKey& aKey) {
  int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw EkroVexaUtilsException(Format("Could not read the key file %s: %s", {aPath, ErrnoText()}));
  }
  // One byte more than a key, so that a file that is too long reads as 33 bytes and is refused
  // like one that is too short.
  unsigned char buf[kKeySize + 1];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeySize))
    throw EkroVexaUtilsException(Format("The key file %s is damaged", {aPath}));
  std::memcpy(aKey.data(), buf, kKeySize);
  OPENSSL_cleanse(buf, sizeof buf);
  return true;
}

// A write may take only part of the data, so the loop advances by what was written and repeats a
// call interrupted by a signal.
void WriteAll(int fd, const unsigned char* data, std::size_t size, const std::string& aPath) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EkroVexaUtilsException(Format("Could not write the key file %s: %s", {aPath, ErrnoText()}));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes a new key so that a concurrent first use in another process either
// wins or reads the winner's key, never a half-written file.
TKey CreateKey(const std::string& aPath) {
  MakePrivateFolders(ExcludeTrailingPathDelimiter(ExtractFilePath(aPath)));
  TKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    throw EkroVexaUtilsException("No random bytes for a new key");
  // Process and thread id keep concurrent creators apart. The temporary file sits beside the final
  // one because a hard link cannot cross file systems.
  std::string temp = Format("%s.%d.%d.tmp", {aPath, static_cast<long long>(::getpid()),
                                             static_cast<long long>(GetCurrentThreadId())});
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EkroVexaUtilsException(Format("Could not create the key file %s: %s", {aPath, ErrnoText()}));
  try {
    // The umask can take bits off the mode given to open; fchmod sets exactly 0600 before any key
    // byte is written.
    if (::fchmod(fd, 0600) != 0)
      throw EkroVexaUtilsException(Format("Could not protect the key file %s: %s", {aPath, ErrnoText()}));
    WriteAll(fd, key.data(), key.size(), aPath);
    // The bytes must be on disk before the final name exists, or a crash could leave a key file
    // without its key.
    if (::fsync(fd) != 0)
      throw EkroVexaUtilsException(Format("Could not write the key file %s: %s", {aPath, ErrnoText()}));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  // Unlike rename, link fails when the target exists, so a key that is already in use is never
  // replaced.
  int rc = ::link(temp.c_str(), aPath.c_str());
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (rc == 0) return key;
  // The key generated here is dropped and overwritten with the one in the file, so both processes
  // encrypt under the same key.
  if (linkErrno == EEXIST && ReadKey(aPath, key)) return key;  // another process was first
  // The unlink and ReadKey calls may have changed errno; the message must give the reason the link
  // failed.
  errno = linkErrno;
  throw EkroVexaUtilsException(Format("Could not create the key file %s: %s", {aPath, ErrnoText()}));
}

TKey InstallationKey(bool aCreate) {
  // Must come before the lock: GetSecretKeyFile takes gKeyMutex itself, and a std::mutex cannot be
  // locked twice by one thread.
  const std::string path = GetSecretKeyFile();
  // Held through reading and creating, so two threads cannot both make a key. Once cached, a key
  // is not read from its file again.
  std::lock_guard lock(gKeyMutex);
  if (auto it = gKeys.find(path); it != gKeys.end()) return it->second;
  TKey key;
  if (!ReadKey(path, key)) {
    // Decrypt asks without creation, since a newly made key could not open a value encrypted
    // earlier.
    if (!aCreate)
      throw EkroVexaUtilsException(
          Format("The key file %s does not exist: the value cannot be decrypted", {path}));
    key = CreateKey(path);
  }
  gKeys[path] = key;
  return key;
}

struct TCipherFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

[[noreturn]] void Tampered() {
  throw EkroVexaUtilsException("The encrypted value was altered or was made with another key");
}

}  // namespace

// Takes effect from the next call. An empty path goes back to the environment and the default;
// keys already loaded stay cached under their own paths.
void SetSecretKeyFile(const std::string& aPath) {
  std::lock_guard lock(gKeyMutex);
  gKeyFileSetting = aPath;
}

// The first source that is set wins: the configured path, KRO_SECRET_KEY_FILE, an absolute
// XDG_CONFIG_HOME, then .config under HOME or the user database's home folder. With only
// HOME=/home/app the result is /home/app/.config/kroNFe/secret.key.
std::string GetSecretKeyFile() {
  {
    std::lock_guard lock(gKeyMutex);
    if (!gKeyFileSetting.empty()) return NativePath(gKeyFileSetting);
  }
  if (const char* env = std::getenv("KRO_SECRET_KEY_FILE"); env && *env) return NativePath(env);
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    config = IncludeTrailingPathDelimiter(home) + ".config";
  }
  return IncludeTrailingPathDelimiter(config) + "kroNFe/secret.key";
}

// Empty text stays empty and needs no key file. For "abc" the Base64 part holds 12 + 3 + 16 = 31
// bytes.
std::string TkroVexaUtils::Encrypt(const std::string& aText) {
  InitVexaLibraries();
  if (aText.empty()) return {};
  TKey key = InstallationKey(true);
  unsigned char iv[kIvSize];
  // GCM breaks down if an IV repeats under one key, so each call draws a new one; equal texts
  // therefore give different results.
  if (RAND_bytes(iv, sizeof iv) != 1) throw EkroVexaUtilsException("No random bytes for encryption");
  std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(kIvSize + aText.size() + kTagSize, '\0');
  auto* buf = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(buf, iv, kIvSize);
  int len = 0, fin = 0;
  const std::string aad = kroVexaSecretPrefix;
  // The update with a null output feeds the prefix in as authenticated data, so the tag covers it
  // too; changing the prefix makes stored values undecryptable. GCM ciphertext is as long as its
  // text, which fixes the tag's place.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), buf + kIvSize, &len, reinterpret_cast<const unsigned char*>(aText.data()),
                        static_cast<int>(aText.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), buf + kIvSize + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, buf + kIvSize + aText.size()) != 1)
    throw EkroVexaUtilsException("Encryption failed");
  OPENSSL_cleanse(key.data(), key.size());
  return aad + EncodeBase64(out);
}

std::string TkroVexaUtils::Decrypt(const std::string& aText) {
  InitVexaLibraries();
  const std::string prefix = kroVexaSecretPrefix;
  // Files of older versions hold secrets in the clear; they still load.
  if (aText.compare(0, prefix.size(), prefix) != 0) return aText;
  std::string raw;
  try {
    raw = DecodeBase64(aText.substr(prefix.size()));
  } catch (const EkroVexaUtilsException&) {
    Tampered();
  }
  // Needs at least 12 + 16 = 28 bytes; with fewer, the subtraction for size below would wrap
  // around.
  if (raw.size() < kIvSize + kTagSize) Tampered();
  TKey key = InstallationKey(false);
  const auto* buf = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t size = raw.size() - kIvSize - kTagSize;
  std::string out(size, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  unsigned char tag[kTagSize];
  std::memcpy(tag, buf + kIvSize + size, kTagSize);
  // The tag has to be set before EVP_DecryptFinal_ex, which checks it. Until that call returns 1,
  // the content of out is unverified and must not be returned.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), buf) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(prefix.data()),
                              static_cast<int>(prefix.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, buf + kIvSize,
                              static_cast<int>(size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    Tampered();
  }
  return out;
}

}  // namespace kro
