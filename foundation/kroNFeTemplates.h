// The built-in request, envelope and distribution-file templates of manuals
// vm50a (layout 3.10) and vm60 (layout 4.00). Each is a text with positional
// "%s" (and "%d") placeholders that the caller fills with Format.
#pragma once

#include <string>

#include "foundation/kroNFeType.h"

namespace kro {

// The event batch: idLote, then the signed evento elements.
inline constexpr const char* C_EnvEvento =
    "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
    "versao=\"1.00\"><idLote>%s</idLote>%s</envEvento>";
// The taxpayer-register envelope of layout 4.00, with the operation element.
inline constexpr const char* C_PedidoConsultaCadastroSoap_vm60_1 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header></soap12:Header><soap12:Body>"
    "<consultaCadastro xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4\"><nfeDadosMsg>%s"
    "</nfeDadosMsg></consultaCadastro></soap12:Body></soap12:Envelope>";
// The same without header and operation element, as most authorities expect.
inline constexpr const char* C_PedidoConsultaCadastroSoap_vm60_2 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
    "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4\">%s</nfeDadosMsg></soap12:Body>"
    "</soap12:Envelope>";

class IkroVexaUtils;

class TkroNFeTemplates {
 public:
  // The template aNomeTemplate (any letter case) for the manual version and the
  // UF (exact upper-case code; any other text gets the common text). Versions
  // other than vm50a get the layout 4.00 texts. A name outside the catalogue
  // raises EkroTemplateNotFoundException.
  static std::string LoadTemplate(TVersaoManual aVersaoManual, const std::string& aUF,
                                  const std::string& aNomeTemplate);
  // The file Carregar reads for a version without built-in templates (aNome
  // in aPastaUF, the template folder of the UF, expanded); empty for the others.
  static std::string ArquivoTemplate(TVersaoManual aVersaoManual, const std::string& aPastaUF,
                                     const std::string& aNome, IkroVexaUtils& aUtils);
  // The template of a manual version: the built-in text of the UF where the
  // version has them, else that file (EkroTemplateNotFoundException, logged
  // in aDiretorioLogErro, when missing).
  static std::string Carregar(TVersaoManual aVersaoManual, const std::string& aUF,
                              const std::string& aPastaUF, const std::string& aNome, IkroVexaUtils& aUtils,
                              const std::string& aDiretorioLogErro);
};

}  // namespace kro
