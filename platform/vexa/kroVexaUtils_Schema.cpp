// Schema validation of TkroVexaUtils with libxml2's XSD validator. Compiled
// schemas are kept for the whole process (they are read-only once compiled and
// may serve several threads); schema files and their imports are read from
// the local folder only.
#include <libxml/parser.h>
#include <libxml/schemasInternals.h>
#include <libxml/xmlschemas.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

namespace {

namespace fs = std::filesystem;

constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct TSchemaFree {
  void operator()(xmlSchemaPtr p) const { xmlSchemaFree(p); }
};

// An entry serves while both time and size match the file. The shared pointer keeps a replaced
// schema alive for validations still using it.
struct TCompiled {
  std::shared_ptr<xmlSchema> Schema;
  std::int64_t TimeNs = 0;  // of the last change
  std::int64_t Size = 0;
};

struct TFolderIndex {
  fs::file_time_type Time;
  // "namespace|element" -> schema files declaring that global element
  std::map<std::string, std::vector<std::string>> Elements;
};

// Guards both maps below. It is not recursive: CompiledSchema locks it itself, so it must not be
// called with the lock held, while FolderIndex relies on its caller holding it.
std::mutex gSchemaMutex;
std::map<std::string, TCompiled> gCompiled;
std::map<std::string, TFolderIndex> gFolders;

std::string Str(const xmlChar* s) {
  // Null becomes empty, so a missing attribute or namespace compares like an empty one.
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Collects libxml2's errors as "Line n: message".
struct TErrorLines {
  std::vector<std::string> Lines;
  // libxml2 calls this with the TErrorLines given at registration, which must therefore outlive
  // the parse or validation. Warnings are dropped and do not count as errors.
  static void Handler(void* user, xmlErrorPtr err) {
    if (!err || err->level == XML_ERR_WARNING) return;
    auto* self = static_cast<TErrorLines*>(user);
    int line = err->line;
    // Some errors carry no line of their own; the line of the node they concern is taken instead.
    if (line <= 0 && err->node) line = static_cast<int>(xmlGetLineNo(static_cast<xmlNodePtr>(err->node)));
    std::string msg = err->message ? Trim(err->message) : std::string("error");
    if (err->file && *err->file && line > 0 && !self->WithFile.empty())
      msg = ExtractFileName(err->file) + ": " + msg;
    self->Lines.push_back(Format("Line %d: %s", {line, msg}));
  }
  // Only whether it is empty matters; the file name shown comes from the error itself.
  std::string WithFile;  // set while compiling, where errors can be in any file of the schema
};

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::shared_ptr<xmlSchema> CompiledSchema(const std::string& aPath, std::string& aErrors) {
  // One stat per validation: the time and size of the compiled file.
  struct stat st {};
  // A failed stat leaves both at 0, which does not match the stamp of a real file, so the compile
  // below is tried and reports the problem.
  std::int64_t time = 0, size = 0;
  if (::stat(aPath.c_str(), &st) == 0) {
    time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = static_cast<std::int64_t>(st.st_size);
  }
  // Held through the compile, so threads asking for the same schema wait for one result instead of
  // each compiling it.
  std::lock_guard lock(gSchemaMutex);
  auto it = gCompiled.find(aPath);
  if (it != gCompiled.end() && it->second.TimeNs == time && it->second.Size == size) return it->second.Schema;

  TErrorLines errors;
  errors.WithFile = aPath;
  const std::string folder = ExtractFilePath(aPath);
  // Has to stay alive through xmlSchemaParse, which is when included and imported files are
  // opened.
  TVexaLocalFilesScope localOnly(folder.c_str());
  xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(aPath.c_str());
  if (!pc) throw EkroVexaUtilsException("Out of memory while reading a schema");
  xmlSchemaSetParserStructuredErrors(pc, &TErrorLines::Handler, &errors);
  // On failure this holds null and still runs its deleter, which is harmless because xmlSchemaFree
  // accepts null.
  std::shared_ptr<xmlSchema> schema(xmlSchemaParse(pc), TSchemaFree());
  xmlSchemaFreeParserCtxt(pc);
  if (!schema) {
    // The caller's string gets every error line; the exception carries just the first.
    aErrors = JoinCrLf(errors.Lines);
    std::string first = errors.Lines.empty() ? std::string("unknown error") : errors.Lines.front();
    throw EkroVexaSchemaValidationException(
        Format("Validation Error: the schema %s could not be compiled (%s)", {aPath, first}));
  }
  // The stamp was read before compiling, so a file changed in the meantime differs at the next
  // call and is compiled again. A failed compile does not reach this line and stores nothing.
  gCompiled[aPath] = TCompiled{schema, time, size};
  return schema;
}

// Which schema files of a folder declare which global elements.
const TFolderIndex& FolderIndex(const std::string& aFolder) {
  // The returned reference points into gFolders, where a later call may replace the entry, so it
  // must not be used once the lock is released.
  std::error_code ec;
  auto time = fs::last_write_time(aFolder, ec);
  // Caller holds gSchemaMutex.
  auto it = gFolders.find(aFolder);
  if (it != gFolders.end() && it->second.Time == time) return it->second;
  TFolderIndex index;
  index.Time = time;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(aFolder, ec))
    if (entry.is_regular_file(ec) && SameText(entry.path().extension().string(), ".xsd"))
      files.push_back(entry.path().string());
  // Directory order is unspecified; sorting makes the choice among several candidates repeatable.
  std::sort(files.begin(), files.end());
  TVexaLocalFilesScope localOnly(aFolder.c_str());
  for (const std::string& file : files) {
    vexa::TXmlDoc doc(
        xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    // Files that do not parse or are not schemas are passed over. The namespace is compared, not
    // the prefix, so "xs:" and "xsd:" both work.
    if (!root || !root->ns || Str(root->ns->href) != kXsdNamespace) continue;
    xmlChar* target = xmlGetProp(root, BAD_CAST "targetNamespace");
    // Without a targetNamespace this is empty and the keys become "|name", the same form
    // IndexedSchema builds for a root without a namespace.
    std::string ns = Str(target);
    xmlFree(target);
    // Only direct children of the root are global declarations; elements nested inside types
    // cannot start a document on their strength and are not indexed.
    for (xmlNodePtr c = root->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, BAD_CAST "element")) continue;
      xmlChar* name = xmlGetProp(c, BAD_CAST "name");
      if (name) index.Elements[ns + "|" + Str(name)].push_back(file);
      xmlFree(name);
    }
  }
  return gFolders[aFolder] = std::move(index);
}

// The file named by the root's xsi:schemaLocation (for its namespace) or
// xsi:noNamespaceSchemaLocation, looked up in the folder by its name alone.
std::string HintedSchema(xmlNodePtr aRoot, const std::string& aFolder) {
  // An empty result means no usable hint, and the caller then turns to the folder index. That
  // includes a hint naming a file the folder lacks.
  std::string ns = aRoot->ns ? Str(aRoot->ns->href) : std::string();
  std::string location;
  if (xmlChar* v = xmlGetNsProp(aRoot, BAD_CAST "schemaLocation", BAD_CAST kXsiNamespace)) {
    std::vector<std::string> tokens;
    for (const std::string& t : SplitAny(Str(v), " \t\r\n"))
      if (!t.empty()) tokens.push_back(t);
    xmlFree(v);
    // The tokens are pairs of namespace and location. For "urn:a a.xsd urn:b b.xsd" and a root in
    // urn:b, i = 2 matches and gives b.xsd. A later matching pair overrides an earlier one, and an
    // odd last token is ignored.
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2)
      if (tokens[i] == ns) location = tokens[i + 1];
    // A lone token cannot form a pair, so it is taken as the location itself.
    if (location.empty() && tokens.size() == 1) location = tokens[0];
  } else if (xmlChar* nv =
                 xmlGetNsProp(aRoot, BAD_CAST "noNamespaceSchemaLocation", BAD_CAST kXsiNamespace)) {
    location = Trim(Str(nv));
    xmlFree(nv);
  }
  if (location.empty()) return {};
  std::string name = ExtractFileName(NativePath(location));
  if (name.empty()) return {};
  auto found = FindFileNoCase(aFolder, name);
  return found ? *found : std::string();
}

std::string IndexedSchema(xmlNodePtr aRoot, const std::string& aFolder) {
  std::string ns = aRoot->ns ? Str(aRoot->ns->href) : std::string();
  std::vector<std::string> candidates;
  {
    // The candidates are copied inside this block because the index may be replaced as soon as the
    // lock is gone.
    std::lock_guard lock(gSchemaMutex);
    const TFolderIndex& index = FolderIndex(aFolder);
    auto it = index.Elements.find(ns + "|" + Str(aRoot->name));
    if (it == index.Elements.end()) return {};
    candidates = it->second;
  }
  // Of several, the one for the document's version ("_v4.00"), then the one
  // named after the element.
  xmlChar* v = xmlGetProp(aRoot, BAD_CAST "versao");
  std::string version = Str(v);
  xmlFree(v);
  // The closing dot makes the version match whole: "4.00" looks for "_v4.00." and finds
  // "order_v4.00.xsd", while "4.0" does not match that name.
  if (!version.empty())
    for (const std::string& c : candidates)
      if (ContainsText(ExtractFileName(c), "_v" + version + ".")) return c;
  for (const std::string& c : candidates)
    if (StartsText(Str(aRoot->name) + "_", ExtractFileName(c))) return c;
  // Not empty here, since an index key is created together with its first file.
  return candidates.front();
}

}  // namespace

namespace vexa {

// Validates aXml against a compiled schema; raises with the error lines.
bool ValidateAgainst(const std::shared_ptr<xmlSchema>& aSchema, xmlDocPtr aDoc, std::string& aErrors) {
  // Returns true or throws; false is not a result. aErrors is written only when the document
  // fails.
  TErrorLines errors;
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(aSchema.get());
  if (!vc) throw EkroVexaUtilsException("Out of memory while validating");
  xmlSchemaSetValidStructuredErrors(vc, &TErrorLines::Handler, &errors);
  int rc = xmlSchemaValidateDoc(vc, aDoc);
  xmlSchemaFreeValidCtxt(vc);
  if (rc == 0) return true;
  if (errors.Lines.empty()) errors.Lines.push_back("Line 0: the document does not match the schema");
  aErrors = JoinCrLf(errors.Lines);
  std::string message = "Validation Error: " + errors.Lines.front();
  if (errors.Lines.size() > 1)
    message += Format(" (and %d more)", {static_cast<long long>(errors.Lines.size() - 1)});
  throw EkroVexaSchemaValidationException(message);
}

TXmlDoc ParseForValidation(const std::string& aXml, std::string& aErrors) {
  std::string error;
  TXmlDoc doc = ParseOutsideXml(aXml, &error);
  if (!doc) {
    aErrors = StartsText("line ", error) ? "Line " + error.substr(5) : "Line 0: " + error;
    throw EkroVexaSchemaValidationException("Validation Error: the XML is not well-formed (" + error + ")");
  }
  return doc;
}

}  // namespace vexa

bool TkroVexaUtils::ValidateSchema(const std::string& aXml, const std::string& aURI,
                                   const std::string& aXsdFileName) {
  InitVexaLibraries();
  // Cleared first, so that after a success no lines of an earlier call remain.
  FValidatorErrors.clear();
  // A relative name is taken from the host folder, like every settings path.
  std::string path = ExpandHostPath(aXsdFileName);
  // The exact name is tried first, then one differing in case within the same folder.
  if (!FileExists(path)) {
    auto found = FindFileNoCase(ExtractFilePath(path), ExtractFileName(path));
    if (!found) {
      FValidatorErrors = "Line 0: schema file not found: " + path;
      throw EkroVexaSchemaNotFoundException("Validation Error: schema file not found: " + path);
    }
    path = *found;
  }
  auto schema = CompiledSchema(path, FValidatorErrors);
  // Checked before the XML is parsed, so a wrong schema is reported ahead of faults in the
  // document. An empty aURI skips the comparison.
  std::string target = Str(schema->targetNamespace);
  if (!aURI.empty() && target != aURI) {
    FValidatorErrors = "Line 0: the schema " + path + " is for the namespace \"" + target + "\"";
    throw EkroVexaSchemaValidationException(Format(
        "Validation Error: the schema %s is for the namespace \"%s\", not \"%s\"", {path, target, aURI}));
  }
  vexa::TXmlDoc doc = vexa::ParseForValidation(aXml, FValidatorErrors);
  return vexa::ValidateAgainst(schema, doc.get(), FValidatorErrors);
}

bool TkroVexaUtils::ValidateSchemaByDirectory(const std::string& aXml, const std::string& aSchemaDirectory) {
  InitVexaLibraries();
  FValidatorErrors.clear();
  const std::string folder = IncludeTrailingPathDelimiter(ExpandHostPath(aSchemaDirectory));
  // The blank test looks at the argument, because folder has already been expanded and given its
  // delimiter.
  if (Trim(aSchemaDirectory).empty() || !DirectoryExists(folder)) {
    FValidatorErrors = "Line 0: schema folder not found: " + folder;
    throw EkroVexaSchemaNotFoundException("Validation Error: schema folder not found: " + folder);
  }
  // Parsed before any schema is chosen, since the root element decides which one applies.
  vexa::TXmlDoc doc = vexa::ParseForValidation(aXml, FValidatorErrors);
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  // The schema the document names, else the one that declares its root.
  std::string path = HintedSchema(root, folder);
  if (path.empty()) path = IndexedSchema(root, folder);
  if (path.empty()) {
    std::string element = (root->ns ? "{" + Str(root->ns->href) + "}" : std::string()) + Str(root->name);
    FValidatorErrors = Format("Line %d: no schema in %s declares the element %s",
                              {static_cast<long long>(xmlGetLineNo(root)), folder, element});
    throw EkroVexaSchemaNotFoundException(
        Format("Validation Error: no schema in %s declares the element %s", {folder, element}));
  }
  // IndexedSchema has released the mutex by now, so CompiledSchema can take it.
  auto schema = CompiledSchema(path, FValidatorErrors);
  return vexa::ValidateAgainst(schema, doc.get(), FValidatorErrors);
}

}  // namespace kro
