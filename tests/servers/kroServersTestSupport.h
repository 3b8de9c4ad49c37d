// Readers the servers-file and Mapping.txt tests share: a plain INI reader that
// also reports duplicates, and the published endpoint lists.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string* Find(const std::string& key) const {
    for (const auto& [k, v] : entries)
      if (k == key) return &v;
    return nullptr;
  }
};

struct IniText {
  std::vector<IniSection> sections;
  std::vector<std::string> duplicates;  // "section" or "section/key" seen twice
  std::vector<std::string> strayLines;  // not a section, key, blank or comment
  const IniSection* Section(const std::string& name) const {
    for (const auto& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
};

inline IniText ParseIni(const std::string& path) {
  IniText ini;
  std::string text = ReadFileBytes(path);
  std::size_t start = 0;
  IniSection* current = nullptr;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      if (ini.Section(name)) ini.duplicates.push_back(name);
      ini.sections.push_back({name, {}});
      current = &ini.sections.back();
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || !current) {
      ini.strayLines.push_back(line);
      continue;
    }
    std::string key = line.substr(0, eq);
    if (current->Find(key)) ini.duplicates.push_back(current->name + "/" + key);
    current->entries.emplace_back(key, line.substr(eq + 1));
  }
  return ini;
}

// authority ("SP", "SVRS", "AN", ...) -> environment ("homologacao"/"producao") -> element -> URL;
// elements published without a URL are left out.
using EndpointList = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

inline std::string NodeText(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return Trim(s);
}

inline EndpointList LoadEndpointList(const std::string& path) {
  EndpointList list;
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (!doc) ADD_FAILURE() << "cannot parse " << path;
  if (!doc) return list;
  for (xmlNodePtr uf = xmlDocGetRootElement(doc)->children; uf; uf = uf->next) {
    if (uf->type != XML_ELEMENT_NODE) continue;
    std::string name;
    for (xmlNodePtr c = uf->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "sigla")) name = NodeText(c);
    for (xmlNodePtr env = uf->children; env; env = env->next) {
      if (env->type != XML_ELEMENT_NODE || xmlStrEqual(env->name, BAD_CAST "sigla")) continue;
      auto& services = list[name][reinterpret_cast<const char*>(env->name)];
      for (xmlNodePtr s = env->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE) continue;
        std::string url = NodeText(s);
        if (!url.empty()) services[reinterpret_cast<const char*>(s->name)] = url;
      }
    }
  }
  xmlFreeDoc(doc);
  return list;
}

// The model-55 block of autorizadores.json: UF -> authority.
inline std::map<std::string, std::string> LoadAuthorities(const std::string& path) {
  std::string json = ReadFileBytes(path);
  std::map<std::string, std::string> result;
  std::size_t at = json.find("\"55\"");
  if (at == std::string::npos) return result;
  std::size_t open = json.find('{', at), close = json.find('}', open);
  std::string block = json.substr(open, close - open);
  std::regex pair("\"([A-Z]+)\"\\s*:\\s*\"([A-Z]+)\"");
  for (std::sregex_iterator it(block.begin(), block.end(), pair), end; it != end; ++it)
    result[(*it)[1]] = (*it)[2];
  return result;
}

}  // namespace kro::test
