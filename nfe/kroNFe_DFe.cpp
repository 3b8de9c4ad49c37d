// Unpacking of DF-e distribution answers.
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosDFe.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

std::string TkroNFe::ConsultarDistribuicaoDFe(const std::string& aCodigoUF, const std::string& aCNPJCPF,
                                              const std::string& aNSU, TNSUKind aTipoNSU) {
  return ExecutarPadraoC("ConsultarDistribuicaoDFe", [&] {
    // The last argument is the access key, left empty because this query goes by NSU.
    return AtualizaDadosNFeEventos()->ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, aNSU, aTipoNSU, "");
  });
}

std::string TkroNFe::ConsultarDistribuicaoDFeChave(const std::string& aCodigoUF, const std::string& aCNPJCPF,
                                                   const std::string& aChave) {
  return ExecutarPadraoC("ConsultarDistribuicaoDFeChave", [&] {
    // The query by key uses the same events method. nkConsChNFe selects it, and since the caller
    // has no NSU to give, a fixed run of 15 zeros fills that place.
    return AtualizaDadosNFeEventos()->ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, "000000000000000",
                                                               TNSUKind::nkConsChNFe, aChave);
  });
}

std::string TkroNFe::ConsultarNFeDestinadas(int, int, const std::string&) {
  internal::Obsoleto(*this, "ConsultarNFeDestinadas",
                     "O método ConsultarNFeDestinadas está obsoleto. Utilize: ConsultarDistribuicaoDFe");
}

std::string TkroNFe::DownloadNFe(const std::string&, const std::string&) {
  internal::Obsoleto(*this, "DownloadNFe",
                     "O método DownloadNFe está obsoleto. Utilize: ConsultarDistribuicaoDFeChave");
}

std::string TkroNFe::DescompactarXMLZip(const std::string& aXML) {
  SendTelemetryPing("DescompactarXMLZip");
  try {
    return DescompactarDocZip(*GetVexaUtils(), aXML);
  } catch (const std::exception& e) {
    // The class name reported is fixed, while the exception passed on keeps its real type.
    SendTelemetryException("DescompactarXMLZip", "EkroNFeDescompactarXMLException", e.what());
    throw;
  }
}

void TkroNFe::TratarXMLRetornoDFe(const std::string& aXML, const std::string& aDiretorio) {
  ExecutarPadraoC("TratarXMLRetornoDFe", [&] {
    IkroVexaUtils& utils = *GetVexaUtils();
    // Status 138 means that documents were found. Other answers leave quietly before a folder is
    // created.
    if (StatusDaResposta(utils, aXML, "retDistDFeInt") != "138") return;
    std::string pasta;
    if (!Trim(aDiretorio).empty()) {
      // The caller's folder is used directly; the "DFe" subfolder belongs to the default location
      // alone. A name made of blanks counts as not given.
      pasta = ExpandPath(aDiretorio);
    } else {
      pasta = IncludeTrailingPathDelimiter(ExpandPath(DiretorioXmlDestinatario()));
      ForceDirectories(pasta);
      pasta += "DFe";
    }
    // Made before the documents are walked, and it creates the missing parents too. With the
    // default folder the result ends in DFe and then Resumo.
    ForceDirectories(IncludeTrailingPathDelimiter(pasta) + "Resumo");
    PercorrerDocumentosDFe(utils, aXML, [&](const TkroDocumentoDFe& d) {
      ArquivarDocumentoDFe(utils, pasta, d);
      return true;
    });
  });
}

}  // namespace kro
