/*
 * Starts libxml2, OpenSSL and libcurl once per process and puts one hook in front of libxml2's
 * loading of external entities. The hook reads a thread-local mode, so a scope object changes
 * nothing for parses on other threads. Each scope saves the state it finds and restores it when
 * destroyed, so scopes nest and must end in reverse order of creation. With no scope active,
 * requests go on to the loader that was installed before.
 */
#include "platform/vexa/kroVexaInit.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

enum TLoadMode { lmDefault = 0, lmNone = 1, lmLocalOnly = 2 };

thread_local int tLoadMode = lmDefault;
thread_local const char* tLocalFolder = nullptr;
xmlExternalEntityLoader gDefaultLoader = nullptr;

bool IsNetworkUrl(const char* url) {
  const char* sep = std::strstr(url, "://");
  if (!sep) return false;
  return !(sep - url == 4 && std::strncmp(url, "file", 4) == 0);
}

xmlParserInputPtr VexaEntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (tLoadMode == lmNone) return nullptr;
  if (tLoadMode == lmLocalOnly && url && IsNetworkUrl(url)) {
    // An import that names a web address is read from the schema folder.
    std::string name = ExtractFileName(NativePath(url));
    if (tLocalFolder && !name.empty()) {
      if (auto found = FindFileNoCase(tLocalFolder, name)) return xmlNewInputFromFile(ctxt, found->c_str());
    }
    return nullptr;
  }
  return gDefaultLoader ? gDefaultLoader(url, id, ctxt) : nullptr;
}

}  // namespace

void InitVexaLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    LIBXML_TEST_VERSION;
    // Fetched before the hook is installed; afterwards this would return the hook, which would
    // then call itself without end.
    gDefaultLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(VexaEntityLoader);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

TVexaNoExternalScope::TVexaNoExternalScope() : FPrevious(tLoadMode) { tLoadMode = lmNone; }
TVexaNoExternalScope::~TVexaNoExternalScope() { tLoadMode = FPrevious; }

TVexaLocalFilesScope::TVexaLocalFilesScope(const char* aLocalFolder)
    : FPrevious(tLoadMode), FPreviousFolder(tLocalFolder) {
  tLoadMode = lmLocalOnly;
  // Only the pointer is kept, so the folder text must outlive the scope.
  tLocalFolder = aLocalFolder;
}
TVexaLocalFilesScope::~TVexaLocalFilesScope() {
  tLoadMode = FPrevious;
  tLocalFolder = FPreviousFolder;
}

}  // namespace kro
