// Schema validation: which XSD belongs to a request comes from "Mapping.txt"
// in the schema folder.
#include "foundation/kroNFeConsts.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// Checks a request's XML against an XSD. ValidarXMLNFe picks the way; the one by command goes
// through GetXSDFileName, which reads the command's entry under ValidarXML in Mapping.txt and
// throws when file or entry is absent.
std::string TkroCustomNFe::GetURIEsquema() { return NFeNamespace; }

std::string TkroCustomNFe::GetXSDFileName(const std::string& aComando) {
  std::string pasta = DiretorioEsquemas();
  std::string arquivo = pasta + "Mapping.txt";
  if (!FileExists(arquivo))
    throw EkroFileNotFoundException("Arquivo %s utilizado na validação de esquema, não foi encontrado",
                                    {arquivo}, DiretorioLogErro());
  std::string xsd = TMemIniFile(arquivo).ReadString("ValidarXML", aComando, "");
  if (xsd.empty())
    throw EkroCheckParams("Não foi encontrado mapeamento de XSD para o comando %s ", {aComando},
                          DiretorioLogErro());
  return pasta + NativePath(xsd);
}

void TkroCustomNFe::ValidarXMLNFe(const std::string& aXml, const std::string& aComando) {
  IkroVexaUtils* utils = GetVexaUtils();
  try {
    // Text that mentions schemaLocation never reaches GetXSDFileName, so its command needs no
    // entry in Mapping.txt.
    if (aXml.find("schemaLocation") != std::string::npos)
      utils->ValidateSchemaByDirectory(aXml, DiretorioEsquemas());
    else
      utils->ValidateSchema(aXml, GetURIEsquema(), GetXSDFileName(aComando));
  } catch (const std::exception& e) {
    // The validator's messages are stored before the throw. A missing mapping also ends here and
    // leaves as a schema validation exception.
    FErrosValidador->SetText(utils->ValidatorErrors());
    throw EkroSchemaValidationException(e.what(), DiretorioLogErro());
  }
}

}  // namespace kro
