// Text and XPath helpers of the CL-e documents, and the certificate-kind
// conversions of its configuration file.
#pragma once

#include <string>

#include "platform/vexa/kroVexaTypes.h"

namespace kro::cle {

// "xmlns:vlx=" and the NF-e namespace: the prefix of every selection here.
inline constexpr const char* kCleNamespace = "http://www.portalfiscal.inf.br/nfe";
std::string CleXPathNamespace(const std::string& aNamespace = kCleNamespace);

class TkroCLeXMLUtils {
 public:
  // XML of the Index-th (from 0) element aElemento of the NF-e namespace in
  // aLote; empty when there is none.
  static std::string getNotaXPath(int Index, const std::string& aElemento, const std::string& aLote);
  static int GetNumNotas(const std::string& aLote);  // "enviCLe" elements
  // Plain text search: between the first "<aTag>" and the first "</aTag>".
  static std::string GetValueTag(const std::string& aTag, const std::string& aTxt);
  static std::string RemoveHeaderXml(const std::string& aXml);  // root element, no declaration
  static std::string EscapeXml(const std::string& aXML);
  static std::string UnEscapeXml(const std::string& aXML);
  // The XML inside a CDATA section, or carried escaped (unescaped), or aXML.
  static std::string ExtractEscapedContent(const std::string& aXML);
  // The aRaiz document as its root element: aXml itself when that is its
  // root (texts escaped inside it stay as they are), else what a CDATA
  // section or escaped markup in aXml carries.
  static std::string ExtrairDocumento(const std::string& aXml, const std::string& aRaiz);
  // The file's text without accents; a missing file raises EkroTemplateNotFoundException.
  static std::string LoadTemplate(const std::string& aXMLFileName);
};

std::string TipoCertificadoToString(TCertificadoKind aTipo);
TCertificadoKind StrToTipoCertificado(const std::string& aTexto);

}  // namespace kro::cle
