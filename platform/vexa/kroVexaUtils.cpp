// TkroVexaUtils: construction, text, files and logs. XML reading, schemas,
// encodings and secrets live in the kroVexaUtils_*.cpp files.
#include "platform/vexa/kroVexaUtils.h"

#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

TkroVexaUtils::TkroVexaUtils() : FDocs(std::make_unique<TDocCache>()) { InitVexaLibraries(); }

TkroVexaUtils::~TkroVexaUtils() = default;

std::unique_ptr<IkroVexaUtils> CreateVexaUtils() { return std::make_unique<TkroVexaUtils>(); }

namespace {
[[noreturn]] void NotYet(const char* name) {
  throw EkroVexaUtilsException(std::string(name) + " is not available yet");
}
}  // namespace

std::string TkroVexaUtils::LoadFromFile(const std::string&) { NotYet("LoadFromFile"); }
std::string TkroVexaUtils::LoadFromFileUTF8(const std::string&) { NotYet("LoadFromFileUTF8"); }
void TkroVexaUtils::SaveToFile(const std::string&, const std::string&) { NotYet("SaveToFile"); }
void TkroVexaUtils::SaveToFileUtf8(const std::string&, const std::string&) { NotYet("SaveToFileUtf8"); }
void TkroVexaUtils::AppendToFile(const std::string&, const std::string&) { NotYet("AppendToFile"); }
std::string TkroVexaUtils::ExpandPath(const std::string&) { NotYet("ExpandPath"); }
std::string TkroVexaUtils::FixSlash(const std::string&) { NotYet("FixSlash"); }
std::string TkroVexaUtils::GetSpecialDirectories(int) { NotYet("GetSpecialDirectories"); }
std::string TkroVexaUtils::GetLogFileName(const std::string&, const std::string&) {
  NotYet("GetLogFileName");
}
void TkroVexaUtils::Log(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&) {
  NotYet("Log");
}
bool TkroVexaUtils::ValidateSchema(const std::string&, const std::string&, const std::string&) {
  NotYet("ValidateSchema");
}
bool TkroVexaUtils::ValidateSchemaByDirectory(const std::string&, const std::string&) {
  NotYet("ValidateSchemaByDirectory");
}
std::string TkroVexaUtils::GZipString(const std::string&) { NotYet("GZipString"); }
std::string TkroVexaUtils::EncodeBase64(const std::string&) { NotYet("EncodeBase64"); }
std::string TkroVexaUtils::DecodeBase64(const std::string&) { NotYet("DecodeBase64"); }
std::string TkroVexaUtils::CompressBase64Gz(const std::string&) { NotYet("CompressBase64Gz"); }
std::string TkroVexaUtils::DecompressBase64Gz(const std::string&, bool, const std::string&) {
  NotYet("DecompressBase64Gz");
}
std::string TkroVexaUtils::HashSha1Base64(const std::string&) { NotYet("HashSha1Base64"); }
TDateTime TkroVexaUtils::XsdDateTimeToDateTime(const std::string&) { NotYet("XsdDateTimeToDateTime"); }
bool TkroVexaUtils::ValidateCNPJ(const std::string&) { NotYet("ValidateCNPJ"); }
bool TkroVexaUtils::ValidateCPF(const std::string&) { NotYet("ValidateCPF"); }
std::string TkroVexaUtils::Encrypt(const std::string&) { NotYet("Encrypt"); }
std::string TkroVexaUtils::Decrypt(const std::string&) { NotYet("Decrypt"); }
void SetSecretKeyFile(const std::string&) {}
std::string GetSecretKeyFile() { return {}; }

}  // namespace kro
