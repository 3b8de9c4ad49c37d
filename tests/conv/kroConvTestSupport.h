// Notes compared after canonicalisation, and the reading of a note's XML
// through the XML-to-datasets converter.
#pragma once

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "datasets/kroNFeConvXmlToDataset.h"
#include "datasets/kroNFeDocumentTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {

inline xmlNodePtr AcharInfNFe(xmlNodePtr n) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "infNFe")) return n;
    if (xmlNodePtr f = AcharInfNFe(n->children)) return f;
  }
  return nullptr;
}

inline xmlNodePtr Filho(xmlNodePtr n, const char* nome) {
  for (n = n ? n->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome)) return n;
  return nullptr;
}

// The access key of a note: its Id and the check digit of its ide.
struct TChave {
  std::string Id, cDV;
};

// The infNFe element of a document (or of a bare infNFe fragment) after
// inclusive C14N, blanks between elements dropped; empty when there is none.
// aChave, when given, replaces the note's key before.
inline std::string InfNFeCanonico(const std::string& xml, const TChave* aChave = nullptr) {
  std::string texto = xml.find("<NFe") == std::string::npos && xml.find("<nfeProc") == std::string::npos
                          ? "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + xml + "</NFe>"
                          : xml;
  DocPtr doc(xmlReadMemory(texto.data(), static_cast<int>(texto.size()), "nota.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOBLANKS),
             xmlFreeDoc);
  if (!doc) return {};
  xmlNodePtr inf = AcharInfNFe(xmlDocGetRootElement(doc.get()));
  if (!inf) return {};
  if (aChave) {
    xmlSetProp(inf, BAD_CAST "Id", BAD_CAST aChave->Id.c_str());
    xmlNodeSetContent(Filho(Filho(inf, "ide"), "cDV"), BAD_CAST aChave->cDV.c_str());
  }
  auto visivel = [](void* apex, xmlNodePtr node, xmlNodePtr parent) -> int {
    for (xmlNodePtr n = node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE ? parent : node;
         n; n = n->parent)
      if (n == static_cast<xmlNodePtr>(apex)) return 1;
    return 0;
  };
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  xmlC14NExecute(doc.get(), visivel, inf, XML_C14N_1_0, nullptr, 0, out);
  std::string r(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  return r;
}

// The datasets read from the XML with the shipped dictionary of the package.
inline TChave ChaveDe(const std::string& infNFe) {
  const std::string id = ObterNotaID(infNFe);
  return {"NFe" + id, id.empty() ? "" : id.substr(id.size() - 1)};
}

inline std::unique_ptr<TkroNFeDataSets> Ler(const std::string& xml, TVersaoEsquema v,
                                            TkroNFeConvXmlToDataset* aConversor = nullptr) {
  TkroNFeConvXmlToDataset proprio;
  TkroNFeConvXmlToDataset& c = aConversor ? *aConversor : proprio;
  c.SetVersaoEsquema(v);
  c.SetXmlDicionario(DicionarioDe(v));
  c.SetXml(xml);
  return c.ConvertDataset();
}

}  // namespace kro::test
