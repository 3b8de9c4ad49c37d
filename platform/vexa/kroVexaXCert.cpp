// Certificates and their private keys: PKCS#12 files, store folders of
// PKCS#12/PEM files, and PKCS#11 tokens through libp11. Keys stay OpenSSL
// objects (or token objects behind them); they are never written anywhere.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <libp11.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

// Finds the certificate a source describes and returns it with its private key, or raises
// EkroVexaException saying why it could not. LoadCertificate picks the path by kind: a file is
// opened directly, while store folders and tokens are searched with NameMatches and a choice is
// made among several matches. SourceFingerprint describes the files behind a source, so that a
// caller can tell when a loaded certificate must be looked up again. Listing and removal go
// through the same store reader as loading. PKCS#11 modules and the legacy OpenSSL provider are
// kept between calls, guarded by a lock and a once flag.
std::string DefaultUserStoreFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/kroNFe/certs";
  // Reached when XDG_CONFIG_HOME is unset or empty. A HOME of "/home/op" gives
  // "/home/op/.config/kroNFe/certs"; with neither variable, as in some daemons, the system folder
  // is used.
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/kroNFe/certs";
  return "/etc/kroNFe/certs";
}
std::string DefaultSystemStoreFolder() { return "/etc/kroNFe/certs"; }
std::string DefaultPkcs11Module() { return "/usr/lib/softhsm/libsofthsm2.so"; }

// Copies each setting into a value of its own, so later changes to the settings do not reach a
// lookup already under way.
TCertificateSource SourceOf(const ICertificateSettings& aSettings) {
  TCertificateSource s;
  s.Kind = aSettings.CertificateType();
  s.Name = aSettings.CertificateName();
  s.Path = aSettings.CertificatePath();
  s.Password = aSettings.CertificatePassword();
  s.Pin = aSettings.Pincode();
  s.UserStore = aSettings.UserStoreFolder();
  s.SystemStore = aSettings.SystemStoreFolder();
  s.Module = aSettings.Pkcs11Module();
  return s;
}

namespace {

// These deleters free the OpenSSL objects on each way out, including when Fail throws.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct P12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void Fail(const std::string& aMessage) { throw EkroVexaException(aMessage); }

// Brings the different ASN.1 string types to UTF-8, so that names can be compared whatever type
// the issuer used. Text that cannot be converted gives an empty string.
std::string Utf8Of(const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  int len = ASN1_STRING_to_UTF8(&out, s);
  if (len < 0) return {};
  // Built from the returned length, before the buffer OpenSSL allocated is freed.
  std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  return text;
}

std::string PrintName(X509_NAME* name, unsigned long flags) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, flags);
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into the string before the BIO goes out of
  // scope.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// Case and the blanks around separators do not count when comparing subjects.
std::string NormalisedName(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      // Start and end of the text count as separators, which drops outer blanks too. "C = BR, O =
      // X Y" becomes "c=br,o=x y": the blank between X and Y touches no separator and stays.
      // Double blanks inside a value also stay.
      char prev = out.empty() ? ',' : out.back();
      size_t j = s.find_first_not_of(" \t", i);
      char next = j == std::string::npos ? ',' : s[j];
      if (std::strchr(",=/;+", prev) || std::strchr(",=/;+", next)) continue;
    }
    out += c;
  }
  return AnsiLowerCase(out);
}

// The name as hosts hand it over: the text of a string list, so the first
// line that is not blank.
std::string CertificateNameOf(const std::string& aText) {
  // "\r\nEMPRESA LTDA\r\n" gives "EMPRESA LTDA", and later lines are ignored. Text with blank
  // lines only gives an empty name, which the loaders refuse.
  for (const auto& line : SplitAny(aText, "\r\n"))
    if (std::string name = Trim(line); !name.empty()) return name;
  return {};
}

// A certificate is named by its subject CN ("EMPRESA LTDA:12345678000190") or
// by its whole subject line, written either way OpenSSL prints it
// ("CN=EMPRESA,O=ICP-Brasil,C=BR", "C = BR, O = ICP-Brasil, CN = EMPRESA" or
// "/C=BR/O=ICP-Brasil/CN=EMPRESA"); letter case and blanks around the
// separators are ignored. The name may end with a line break.
bool NameMatches(X509* aCert, const std::string& aName) {
  std::string wanted = NormalisedName(CertificateNameOf(aName));
  // Without this test a blank name would match a certificate that has no CN, since both normalise
  // to empty text.
  if (wanted.empty()) return false;
  if (NormalisedName(SubjectCN(aCert)) == wanted) return true;
  X509_NAME* subject = X509_get_subject_name(aCert);
  if (NormalisedName(PrintName(subject, XN_FLAG_RFC2253)) == wanted) return true;
  if (NormalisedName(PrintName(subject, XN_FLAG_ONELINE)) == wanted) return true;
  // This line is allocated by OpenSSL and must be freed, unlike the subject, which still belongs
  // to the certificate.
  char* line = X509_NAME_oneline(subject, nullptr, 0);
  bool same = line && NormalisedName(line) == wanted;
  OPENSSL_free(line);
  return same;
}

// PKCS#12 files made by other systems often use RC2 or 3DES, which OpenSSL 3
// keeps in its legacy provider; it is loaded the first time such a file shows up.
bool EnableLegacyAlgorithms() {
  static std::once_flag once;
  static OSSL_PROVIDER* legacy = nullptr;
  static OSSL_PROVIDER* standard = nullptr;
  std::call_once(once, [] {
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself.
    // Without this line, enabling the old algorithms could take away the current ones.
    standard = OSSL_PROVIDER_load(nullptr, "default");
  });
  // The outcome of the first attempt holds for the life of the process, as neither provider is
  // unloaded or tried again.
  return legacy && standard;
}

// LoadFromFile gives each failure its own message; ReadStore counts anything but Ok as unreadable.
enum class TP12Status { Ok, NotPkcs12, BadPassword, Broken };

TP12Status ParsePkcs12(const std::string& aBytes, const std::string& aPassword, X509Ptr& aCert,
                       EvpPkeyPtr& aKey) {
  BioPtr bio(BIO_new_mem_buf(aBytes.data(), static_cast<int>(aBytes.size())));
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  // OpenSSL keeps errors in a queue for each thread. Failures handled here are cleared so that
  // they do not turn up in a later, unrelated message.
  ERR_clear_error();
  if (!p12) return TP12Status::NotPkcs12;
  const char* pass = aPassword.c_str();
  // The MAC shows whether the password is right before anything is decrypted, which separates a
  // bad password from an unsupported algorithm. Without a MAC that distinction is lost and a wrong
  // password ends as Broken.
  if (PKCS12_mac_present(p12.get())) {
    if (!PKCS12_verify_mac(p12.get(), pass, -1)) {
      ERR_clear_error();
      // PKCS#12 writers encode "no password" either as an empty string or as no password at all,
      // and the two give different MACs. When the password is empty both are tried, and the one
      // that fits is used for parsing.
      if (!aPassword.empty() || !PKCS12_verify_mac(p12.get(), nullptr, 0)) {
        ERR_clear_error();
        return TP12Status::BadPassword;
      }
      pass = nullptr;
    }
  }
  // The first try uses the algorithms already available. If it fails, the legacy provider is
  // enabled and the same file is parsed once more; if the provider cannot be loaded, a second try
  // would be pointless.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    if (PKCS12_parse(p12.get(), pass, &key, &cert, &ca)) {
      ERR_clear_error();
      // Without a key the certificate comes among the others.
      if (!cert && ca && sk_X509_num(ca) > 0) cert = sk_X509_shift(ca);
      // A certificate taken out with sk_X509_shift is no longer in the stack, so this frees only
      // the others. The chain is not kept.
      sk_X509_pop_free(ca, X509_free);
      aCert.reset(cert);
      aKey.reset(key);
      // Ok says that the container was opened, not that it held both parts, which is why
      // LoadFromFile tests certificate and key afterwards.
      return TP12Status::Ok;
    }
    ERR_clear_error();
    if (attempt == 0 && !EnableLegacyAlgorithms()) break;
  }
  return TP12Status::Broken;
}

// Having a callback keeps OpenSSL from prompting on the terminal. A password longer than the
// buffer is refused rather than cut, and 0 tells OpenSSL there is none. The bytes need no
// terminator because the length is returned.
int PemPassword(char* buf, int size, int, void* user) {
  const auto* password = static_cast<const std::string*>(user);
  if (!password || password->empty() || static_cast<int>(password->size()) > size) return 0;
  std::memcpy(buf, password->data(), password->size());
  return static_cast<int>(password->size());
}

// One file of a store folder.
struct TStoreEntry {
  // RemoveStoreCertificate deletes the file by this path.
  std::string File;
  X509Ptr Cert;
  EvpPkeyPtr Key;
  bool KeyUnreadable = false;  // the file holds a key we could not decrypt
};

bool HasExt(const std::string& file, std::initializer_list<const char*> exts) {
  // The extension includes its dot and is lowered first, so "A.PFX" matches ".pfx".
  std::string ext = LowerCase(std::filesystem::path(file).extension().string());
  for (const char* e : exts)
    if (ext == e) return true;
  return false;
}

// Reads every entry of the folder; aUnreadable counts files that could not be
// opened (a PKCS#12 whose password differs, a damaged file).
std::vector<TStoreEntry> ReadStore(const std::string& aFolder, const std::string& aPassword,
                                   int& aUnreadable) {
  std::vector<TStoreEntry> entries;
  aUnreadable = 0;
  // With an error code the iterator does not throw on a missing folder, and the store simply reads
  // as empty.
  std::error_code ec;
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(NativePath(aFolder), ec))
    if (item.is_regular_file(ec)) files.push_back(item.path().string());
  // Directory order is not defined. Sorting makes listings repeatable and settles which of two
  // equal matches wins.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string bytes;
    try {
      bytes = ReadFileBytes(file);
    } catch (const Exception&) {
      ++aUnreadable;
      continue;
    }
    TStoreEntry entry;
    entry.File = file;
    if (HasExt(file, {".pfx", ".p12"})) {
      if (ParsePkcs12(bytes, aPassword, entry.Cert, entry.Key) != TP12Status::Ok) {
        ++aUnreadable;
        continue;
      }
    } else if (HasExt(file, {".pem", ".crt", ".cer"})) {
      std::vector<X509Ptr> certs;
      {
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(c);
      }
      // The loop above ends when no further certificate can be read, which itself leaves an error
      // in the queue.
      ERR_clear_error();
      // A PEM file that holds only a key is counted as unreadable, since an entry needs a
      // certificate.
      if (certs.empty()) {
        ++aUnreadable;
        continue;
      }
      // The end of the marker line is the same for plain, RSA, EC and encrypted keys. Finding it
      // first tells a file without a key from one whose key did not open.
      if (bytes.find("PRIVATE KEY-----") != std::string::npos) {
        // The first BIO was read to its end by the certificate loop, so the key needs a new one
        // over the same bytes.
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        entry.Key.reset(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, PemPassword, const_cast<std::string*>(&aPassword)));
        ERR_clear_error();
        entry.KeyUnreadable = !entry.Key;
      }
      // The entry's certificate is the one of its key, else the first.
      size_t pick = 0;
      // With an issuer first and the key's own certificate second, index 0 fails the check and
      // index 1 is picked. Without a key the loop does not run and index 0 stays.
      for (size_t i = 0; entry.Key && i < certs.size(); ++i)
        if (X509_check_private_key(certs[i].get(), entry.Key.get()) == 1) {
          pick = i;
          break;
        }
      ERR_clear_error();
      entry.Cert = std::move(certs[pick]);
    } else {
      // Files with other extensions are passed over without being counted as unreadable.
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsValidNow(X509* cert) {
  TDateTime now = Now();
  return NotBefore(cert) <= now && now <= NotAfter(cert);
}

std::string StoreFolder(const TCertificateSource& s) {
  // Any kind other than ckLocalMachine gets the user's folder, so callers use this only for the
  // two store kinds.
  std::string folder = s.Kind == TCertificadoKind::ckLocalMachine ? s.SystemStore : s.UserStore;
  if (folder.empty())
    folder =
        s.Kind == TCertificadoKind::ckLocalMachine ? DefaultSystemStoreFolder() : DefaultUserStoreFolder();
  return folder;
}

std::shared_ptr<TLoadedCertificate> LoadFromFile(const TCertificateSource& s) {
  // The path alone selects the certificate here; CertificateName is not looked at.
  if (Trim(s.Path).empty()) Fail("Caminho do arquivo do certificado (CertificatePath) não informado");
  std::string path = NativePath(s.Path);
  if (!FileExists(path)) Fail("Arquivo do certificado não encontrado: " + path);
  auto loaded = std::make_shared<TLoadedCertificate>();
  // Fail does not return, so the failing cases cannot run into the next one.
  switch (ParsePkcs12(ReadFileBytes(path), s.Password, loaded->Cert, loaded->Key)) {
    case TP12Status::NotPkcs12:
      Fail("O arquivo " + path + " não é um certificado PKCS#12 válido");
    case TP12Status::BadPassword:
      Fail("Senha do certificado inválida para o arquivo " + path);
    case TP12Status::Broken:
      Fail("Não foi possível abrir o certificado do arquivo " + path);
    case TP12Status::Ok:
      break;
  }
  if (!loaded->Cert) Fail("O arquivo " + path + " não contém certificado");
  if (!loaded->Key) Fail("O certificado do arquivo " + path + " não possui chave privada");
  return loaded;
}

std::shared_ptr<TLoadedCertificate> LoadFromStore(const TCertificateSource& s) {
  std::string folder = StoreFolder(s);
  if (CertificateNameOf(s.Name).empty()) Fail("Nome do certificado (CertificateName) não informado");
  int unreadable = 0;
  auto entries = ReadStore(folder, s.Password, unreadable);
  TStoreEntry* best = nullptr;
  // A match with a key and current dates beats one without, whatever their ends; otherwise the
  // later end wins. A usable one ending in 30 days is taken over a keyless copy ending in 400. On
  // a tie the earlier file stays, because the comparison is strict.
  auto better = [](TStoreEntry& a, TStoreEntry* b) {
    if (!b) return true;
    bool aUsable = a.Key && IsValidNow(a.Cert.get()), bUsable = b->Key && IsValidNow(b->Cert.get());
    if (aUsable != bUsable) return aUsable;
    return NotAfter(a.Cert.get()) > NotAfter(b->Cert.get());
  };
  for (auto& e : entries)
    if (NameMatches(e.Cert.get(), s.Name) && better(e, best)) best = &e;
  if (!best) {
    std::string message =
        "Certificado não encontrado: " + CertificateNameOf(s.Name) + " (repositório " + folder + ")";
    // The wanted certificate may be in one of the files that did not open, so the message says how
    // many there were.
    if (unreadable > 0)
      message += Format("; %d arquivo(s) do repositório não puderam ser abertos com a senha informada",
                        {unreadable});
    Fail(message);
  }
  // The match may be outside its dates and is still returned, but one without a key raises.
  // KeyUnreadable decides whether the message speaks of the password or of a missing key.
  if (!best->Key)
    Fail(best->KeyUnreadable
             ? "Senha inválida para a chave privada do certificado " + CertificateNameOf(s.Name)
             : "O certificado " + CertificateNameOf(s.Name) + " não possui chave privada");
  auto loaded = std::make_shared<TLoadedCertificate>();
  // best points into entries, so certificate and key are moved out before the vector is destroyed
  // along with all the rest.
  loaded->Cert = std::move(best->Cert);
  loaded->Key = std::move(best->Key);
  return loaded;
}

// ---- PKCS#11 ---------------------------------------------------------------

// A module stays loaded for the life of the process: finalising it would
// pull the keys from under other instances. libp11 cannot refresh a slot list,
// so a token plugged in later is looked for through a new context; older
// contexts stay alive for the keys taken from them.
struct TP11Module {
  // Must be held while slots, tokens or certificates of this module are used, because instances on
  // different threads share it.
  std::mutex Lock;
  PKCS11_CTX* Ctx = nullptr;
  PKCS11_SLOT* Slots = nullptr;
  unsigned SlotCount = 0;
};

std::shared_ptr<TP11Module> OpenModule(const std::string& aPath, bool aFresh) {
  static std::mutex lock;
  // Both containers are allocated and never deleted, so contexts still in use are not lost to
  // static destruction at exit.
  static auto* current = new std::map<std::string, std::shared_ptr<TP11Module>>();
  static auto* retired = new std::vector<std::shared_ptr<TP11Module>>();
  // Held through the whole load, so two threads asking for the same path do not both load the
  // module.
  std::lock_guard<std::mutex> guard(lock);
  auto it = current->find(aPath);
  if (it != current->end() && !aFresh) return it->second;
  if (!FileExists(aPath)) Fail("Módulo PKCS#11 não encontrado: " + aPath);
  // The new context enters the map only after its slots have been listed. A failure on the way
  // raises and leaves the earlier context in use.
  auto module = std::make_shared<TP11Module>();
  module->Ctx = PKCS11_CTX_new();
  if (!module->Ctx || PKCS11_CTX_load(module->Ctx, aPath.c_str()) != 0) {
    std::string cause = OpenSSLErrors("falha ao carregar");
    if (module->Ctx) PKCS11_CTX_free(module->Ctx);
    Fail("Não foi possível carregar o módulo PKCS#11 " + aPath + ": " + cause);
  }
  if (PKCS11_enumerate_slots(module->Ctx, &module->Slots, &module->SlotCount) != 0)
    Fail("Não foi possível listar os leitores do módulo PKCS#11: " + OpenSSLErrors("erro desconhecido"));
  // Has to come before the assignment below, which overwrites the pointer that it refers to.
  if (it != current->end()) retired->push_back(it->second);
  (*current)[aPath] = module;
  return module;
}

// Both pointers lead into memory owned by libp11 and are good only while the module's context is
// alive.
struct TTokenCert {
  PKCS11_SLOT* Slot;
  PKCS11_CERT* Cert;
};

// Certificates of every present token; the caller holds the module lock.
std::vector<TTokenCert> TokenCertificates(TP11Module& m) {
  std::vector<TTokenCert> out;
  for (unsigned i = 0; i < m.SlotCount; ++i) {
    PKCS11_SLOT* slot = &m.Slots[i];
    // An empty reader has no token, and one not yet initialised has no certificates to offer.
    if (!slot->token || !slot->token->initialized) continue;
    PKCS11_CERT* certs = nullptr;
    unsigned count = 0;
    // A token that cannot be listed is skipped, so the remaining readers are still searched.
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      continue;
    }
    for (unsigned j = 0; j < count; ++j)
      if (certs[j].x509) out.push_back({slot, &certs[j]});
  }
  return out;
}

std::string ModulePath(const TCertificateSource& s) {
  return s.Module.empty() ? DefaultPkcs11Module() : s.Module;
}

std::shared_ptr<TLoadedCertificate> LoadFromToken(const TCertificateSource& s) {
  if (CertificateNameOf(s.Name).empty()) Fail("Nome do certificado (CertificateName) não informado");
  std::shared_ptr<TP11Module> module;
  // Declared outside the loop so that the lock taken in the successful pass stays held through
  // login and key lookup. It comes after module, so it is released first on the way out.
  std::unique_lock<std::mutex> guard;
  std::vector<TTokenCert> certs;
  // Points into certs, which must therefore not change once a match is found.
  TTokenCert* found = nullptr;
  // The first pass uses the context already loaded. Only when that finds nothing does the second
  // open a new one, which sees tokens plugged in since. Among several matches the latest end date
  // wins; whether a key exists is not yet known.
  for (bool fresh : {false, true}) {
    module = OpenModule(ModulePath(s), fresh);
    guard = std::unique_lock<std::mutex>(module->Lock);
    certs = TokenCertificates(*module);
    for (auto& c : certs)
      if (NameMatches(c.Cert->x509, s.Name) &&
          (!found || NotAfter(c.Cert->x509) > NotAfter(found->Cert->x509)))
        found = &c;
    if (found) break;
    guard.unlock();
  }
  if (!found) Fail("Certificado não encontrado no token: " + CertificateNameOf(s.Name));
  int loggedIn = 0;
  // If the state cannot be read, the token is treated as not logged in and the PIN is used.
  if (PKCS11_is_logged_in(found->Slot, 0, &loggedIn) != 0) loggedIn = 0;
  if (!loggedIn) {
    // An open login is reused, so no PIN is needed then. An empty one is refused before it reaches
    // the token, where a failed login may count towards blocking it.
    if (s.Pin.empty()) Fail("PIN do token não informado (Pincode)");
    if (PKCS11_login(found->Slot, 0, s.Pin.c_str()) != 0) {
      ERR_clear_error();
      Fail("PIN do token inválido ou token bloqueado");
    }
  }
  PKCS11_KEY* key = PKCS11_find_key(found->Cert);
  if (!key) {
    ERR_clear_error();
    Fail("O certificado " + CertificateNameOf(s.Name) + " do token não possui chave privada");
  }
  auto loaded = std::make_shared<TLoadedCertificate>();
  loaded->Key.reset(PKCS11_get_private_key(key));
  if (!loaded->Key)
    Fail("Não foi possível usar a chave privada do token: " + OpenSSLErrors("erro desconhecido"));
  // The original belongs to libp11, while X509Ptr frees what it holds, so a copy is needed.
  loaded->Cert.reset(X509_dup(found->Cert->x509));
  // The key works through the token's context, so the result holds on to the module for as long as
  // the key may be used.
  loaded->KeepAlive = module;
  return loaded;
}

}  // namespace

std::string SubjectCN(X509* aCert) {
  X509_NAME* subject = X509_get_subject_name(aCert);
  // The search starts before the first entry, so with several CNs the first is returned. With none
  // the name is empty.
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

namespace {
TDateTime FromAsn1(const ASN1_TIME* t) {
  std::tm tm{};
  // The null test matters: ASN1_TIME_to_tm fills in the current time for a null pointer, which
  // would make a missing date look valid.
  if (!t || !ASN1_TIME_to_tm(t, &tm)) Fail("Data de validade do certificado ilegível");
  // Certificate times are UTC, and timegm reads the fields as such; mktime would shift them by the
  // local zone.
  auto utc = std::chrono::sys_seconds(std::chrono::seconds(timegm(&tm)));
  auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(utc);
  return TDateTime(ms, LocalUtcOffset(ms));
}
}  // namespace

TDateTime NotBefore(X509* aCert) { return FromAsn1(X509_get0_notBefore(aCert)); }
TDateTime NotAfter(X509* aCert) { return FromAsn1(X509_get0_notAfter(aCert)); }

void CheckValidity(X509* aCert) {
  // Read once, so both limits are tested against the same instant. Dates in the messages are shown
  // at this instant's offset.
  TDateTime now = Now();
  std::string name = SubjectCN(aCert);
  if (now < NotBefore(aCert))
    Fail("O certificado " + name + " ainda não é válido: válido a partir de " +
         FormatDateTime("dd/mm/yyyy hh:nn:ss", NotBefore(aCert).AtOffset(now.Offset())));
  if (now > NotAfter(aCert))
    Fail("O certificado " + name + " está vencido desde " +
         FormatDateTime("dd/mm/yyyy hh:nn:ss", NotAfter(aCert).AtOffset(now.Offset())));
}

std::shared_ptr<TLoadedCertificate> LoadCertificate(const TCertificateSource& aSource) {
  // Comes before any certificate work; listing and removal start the same way, since they can be
  // the first call.
  InitLibraries();
  switch (aSource.Kind) {
    case TCertificadoKind::ckFile:
      return LoadFromFile(aSource);
    case TCertificadoKind::ckMemory:
    case TCertificadoKind::ckLocalMachine:
      return LoadFromStore(aSource);
    case TCertificadoKind::ckSmartCard:
      return LoadFromToken(aSource);
    // Leads to the Fail at the end, so the function either returns a certificate or raises, never
    // null.
    case TCertificadoKind::ckActiveDiretory:
      break;
  }
  Fail(
      "Certificados do tipo ckActiveDiretory não são suportados: use ckFile, ckMemory, ckLocalMachine ou "
      "ckSmartCard");
}

namespace {
void AppendFileState(std::string& aOut, const std::string& aPath) {
  struct stat st {};
  aOut += aPath;
  if (::stat(aPath.c_str(), &st) != 0) {
    // A missing file gets a mark of its own, so its later appearance changes the fingerprint.
    aOut += "|-\n";
    return;
  }
  // Size and modification time alone can stay the same after a replacement. The inode shows a file
  // renamed into place, and the change time shows one rewritten with its old modification time
  // restored.
  for (long long v : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                      static_cast<long long>(st.st_ctim.tv_nsec)})
    aOut += "|" + std::to_string(v);
  aOut += "\n";
}
}  // namespace

// Uses file states only and opens no certificate, so it is cheap enough for each lookup. Name and
// password are left out because the cache compares the source as well.
std::string SourceFingerprint(const TCertificateSource& aSource) {
  std::string out;
  switch (aSource.Kind) {
    case TCertificadoKind::ckFile:
      if (!Trim(aSource.Path).empty()) AppendFileState(out, NativePath(aSource.Path));
      break;
    case TCertificadoKind::ckMemory:
    case TCertificadoKind::ckLocalMachine: {
      // Files of a store may be replaced in place, which leaves the folder's
      // own times alone: every file counts.
      std::error_code ec;
      std::vector<std::string> files;
      for (const auto& item : std::filesystem::directory_iterator(NativePath(StoreFolder(aSource)), ec))
        if (item.is_regular_file(ec)) files.push_back(item.path().string());
      // Keeps the text the same for an unchanged folder, whatever order the directory is read in.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) AppendFileState(out, file);
      break;
    }
    case TCertificadoKind::ckSmartCard:
      // Covers the module's library file, not the state of any token.
      AppendFileState(out, ModulePath(aSource));
      break;
    case TCertificadoKind::ckActiveDiretory:
      break;
  }
  return out;
}

std::vector<std::string> ListStoreCertificates(const TCertificateSource& aSource) {
  InitLibraries();
  std::vector<std::string> names;
  switch (aSource.Kind) {
    case TCertificadoKind::ckFile:
      // A single file that does not open raises, whereas unreadable files in a store are left out
      // of the list.
      names.push_back(SubjectCN(LoadFromFile(aSource)->Cert.get()));
      break;
    case TCertificadoKind::ckMemory:
    case TCertificadoKind::ckLocalMachine: {
      int unreadable = 0;
      for (auto& e : ReadStore(StoreFolder(aSource), aSource.Password, unreadable))
        names.push_back(SubjectCN(e.Cert.get()));
      break;
    }
    case TCertificadoKind::ckSmartCard: {
      auto module = OpenModule(ModulePath(aSource), false);
      // Held while the names are read, because the list points into the module's own memory. No
      // PIN is asked for.
      std::lock_guard<std::mutex> guard(module->Lock);
      for (auto& c : TokenCertificates(*module)) names.push_back(SubjectCN(c.Cert->x509));
      break;
    }
    case TCertificadoKind::ckActiveDiretory:
      LoadCertificate(aSource);  // raises
  }
  return names;
}

bool RemoveStoreCertificate(const TCertificateSource& aSource, const std::string& aName) {
  InitLibraries();
  switch (aSource.Kind) {
    case TCertificadoKind::ckMemory:
    case TCertificadoKind::ckLocalMachine: {
      int unreadable = 0;
      bool removed = false;
      // Each file whose certificate matches is deleted whole, key included, so an old and a
      // renewed certificate of the same name both go. Files that could not be opened are not
      // matched, and a blank name matches nothing.
      for (auto& e : ReadStore(StoreFolder(aSource), aSource.Password, unreadable))
        if (NameMatches(e.Cert.get(), aName)) {
          std::error_code ec;
          // A file that vanished in the meantime also counts as a failure. Files deleted before
          // the failing one stay deleted.
          if (!std::filesystem::remove(e.File, ec) || ec)
            Fail("Não foi possível remover o certificado " + CertificateNameOf(aName) + ": " + ec.message());
          removed = true;
        }
      return removed;
    }
    case TCertificadoKind::ckFile:
      return false;  // a certificate file is never installed, so there is nothing to remove
    case TCertificadoKind::ckSmartCard:
      Fail("Certificados de token (ckSmartCard) não podem ser removidos por este componente");
    case TCertificadoKind::ckActiveDiretory:
      LoadCertificate(aSource);  // raises
  }
  return false;
}

}  // namespace kro::vexax
