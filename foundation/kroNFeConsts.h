// Constants shared by the NF-e components.
#pragma once

namespace kro {

// Namespace of every NF-e document and service message.
inline constexpr const char* NFeNamespace = "http://www.portalfiscal.inf.br/nfe";
// Prefix binding used by every XPath query on NF-e documents.
inline constexpr const char* NFeXPathNamespace = "xmlns:vlx=\"http://www.portalfiscal.inf.br/nfe\"";

}  // namespace kro
