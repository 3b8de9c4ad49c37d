// Process-wide start of the libraries behind the services object.
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>

#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

namespace {

std::string FInitError;

thread_local std::string FLastXmlSecError;

// xmlsec reports through a global callback; the first message of a failing
// call reaches the caller inside its exception, and nothing is printed.
void KeepXmlSecError(const char*, int, const char* func, const char* errorObject, const char* errorSubject,
                     int reason, const char* msg) {
  if (!FLastXmlSecError.empty()) return;
  std::string text = func ? func : "";
  if (errorObject && *errorObject) text += std::string(" ") + errorObject;
  if (errorSubject && *errorSubject) text += std::string(" ") + errorSubject;
  for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i); ++i)
    if (xmlSecErrorsGetCode(i) == reason) {
      text += std::string(": ") + xmlSecErrorsGetMsg(i);
      break;
    }
  if (msg && *msg) text += std::string(" (") + msg + ")";
  FLastXmlSecError = text;
}

void DoInit() {
  // libxml2 (with its guarded entity loader), OpenSSL and libcurl.
  InitVexaLibraries();
  if (xmlSecInit() < 0) {
    FInitError = "Falha ao iniciar a biblioteca xmlsec";
    return;
  }
  if (xmlSecCheckVersion() != 1) {
    FInitError = "Versão da biblioteca xmlsec incompatível";
    return;
  }
  if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
    FInitError = "Falha ao iniciar o suporte OpenSSL da biblioteca xmlsec";
    return;
  }
  xmlSecErrorsSetCallback(KeepXmlSecError);
  // Base64 in one line: the authorities refuse wrapped values.
  xmlSecBase64SetDefaultLineSize(1 << 24);
}

}  // namespace

void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, DoInit);
  if (!FInitError.empty()) throw EkroVexaException(FInitError);
}

std::string TakeXmlSecError() {
  std::string text;
  text.swap(FLastXmlSecError);
  return text;
}

std::string OpenSSLErrors(const std::string& aFallback) {
  std::string text;
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? aFallback : text;
}

}  // namespace kro::vexax
