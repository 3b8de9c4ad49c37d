// XML checks the tests make with libxml2 directly, apart from the library.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kroTestSupport.h"

namespace kro::test {

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Outside text, read without network, DTD or entities; nullptr when malformed.
inline DocPtr ParseXml(const std::string& xml) {
  return DocPtr(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "mem.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR),
                xmlFreeDoc);
}

// The schema's messages ("line: message") for xml, empty when valid. aSchema is
// a path, or a name relative to the shared schemas folder ("PL_009_V4/...").
// Each schema is compiled once per run.
inline std::string SchemaErrors(const std::string& aSchema, const std::string& xml) {
  using SchemaPtr = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;
  static std::mutex mutex;
  static std::map<std::string, SchemaPtr> cache;
  auto collect = [](void* ctx, xmlErrorPtr error) {
    *static_cast<std::string*>(ctx) += std::to_string(error->line) + ": " + (error->message ? error->message : "?");
  };
  const std::string path = !aSchema.empty() && aSchema[0] == '/' ? aSchema : SharedFile("schemas/" + aSchema);
  xmlSchemaPtr schema;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(path);
    if (it == cache.end()) {
      std::string errors;
      DocPtr sdoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
      xmlSchemaPtr compiled = nullptr;
      if (sdoc) {
        std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> pctx(
            xmlSchemaNewDocParserCtxt(sdoc.get()), xmlSchemaFreeParserCtxt);
        xmlSchemaSetParserStructuredErrors(pctx.get(), collect, &errors);
        compiled = xmlSchemaParse(pctx.get());
      }
      if (!compiled) return "schema " + aSchema + " does not compile: " + errors;
      it = cache.emplace(path, SchemaPtr(compiled, xmlSchemaFree)).first;
    }
    schema = it->second.get();
  }
  DocPtr doc = ParseXml(xml);
  if (!doc) return "not well-formed: " + xml;
  std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> vctx(xmlSchemaNewValidCtxt(schema),
                                                                              xmlSchemaFreeValidCtxt);
  std::string errors;
  xmlSchemaSetValidStructuredErrors(vctx.get(), collect, &errors);
  int rc = xmlSchemaValidateDoc(vctx.get(), doc.get());
  return rc == 0 ? std::string() : (errors.empty() ? "invalid" : errors);
}

}  // namespace kro::test
