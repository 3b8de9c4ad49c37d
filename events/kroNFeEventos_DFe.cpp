// The DF-e distribution query of the events component.
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosDFe.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// Sends one DF-e distribution query and returns the raw answer. All arguments are checked before
// the try, so a bad one leaves with its own exception type, while a failure from the template, the
// sending or the archiving is rethrown as EkroNFeEventosException. The taxpayer's document and one
// query group chosen by aTipoNSU fill the template, and ConsultarDFe carries the request. Only a
// query by key also writes to the download folder; the other kinds leave the documents in the
// returned text.
std::string TkroNFeEventos::ConsultarDistribuicaoDFe(const std::string& aCodigoUF,
                                                     const std::string& aCNPJCPF, const std::string& aNSU,
                                                     TNSUKind aTipoNSU, const std::string& aChaveConsultada) {
  const std::string uf = Trim(aCodigoUF);
  if (uf.size() != 2)
    throw EkroNFeDFeUFInvalidaException("Código da UF deve ter dois digitos.", DiretorioLogErro());
  if (!SomenteNumero(uf))
    throw EkroNFeDFeUFInvalidaException("Código da UF deve conter somente números.", DiretorioLogErro());
  // "0" stands for the start; the schema takes fifteen digits only.
  const std::string nsu = aNSU == "0" ? std::string(15, '0') : aNSU;
  // Only the exact text "0" is widened to fifteen zeros: "123" or an empty text fails here. The
  // check runs for every aTipoNSU, so a query by key must pass a valid NSU too, although its group
  // doesn't carry it.
  if (nsu.size() != 15)
    throw EkroNFeDFeNSUInvalidaException("NSU deve conter 15 dígitos.", DiretorioLogErro());
  if (!SomenteNumero(nsu))
    throw EkroNFeDFeNSUInvalidaException("NSU deve conter somente números.", DiretorioLogErro());
  if (aCNPJCPF.size() != 11 && aCNPJCPF.size() != 14)
    throw EkroNFeDFeCNPJInvalidoException("Para CNPJ utilize 14 dígitos, para CPF utilize 11 dígitos.",
                                          DiretorioLogErro());
  if (aCNPJCPF.size() == 11 && !Utils()->ValidateCPF(aCNPJCPF))
    throw EkroNFeDFeCPFInvalidoException("CPF é inválido.", DiretorioLogErro());
  if (aCNPJCPF.size() == 14 && !Utils()->ValidateCNPJ(aCNPJCPF))
    throw EkroNFeDFeCNPJInvalidoException("CNPJ é inválido.", DiretorioLogErro());
  // The key goes into the request and names the file: digits only.
  if (!aChaveConsultada.empty() && !SoDigitos(aChaveConsultada, 44))
    throw EkroNFeDFeChaveInvalidaException("Chave da consulta precisa ter 44 digitos", DiretorioLogErro());

  try {
    const std::string documento =
        aCNPJCPF.size() == 11 ? "<CPF>" + aCNPJCPF + "</CPF>" : "<CNPJ>" + aCNPJCPF + "</CNPJ>";
    std::string grupo;
    // One group goes into each request. With nkUltimo and "0", ultNSU holds fifteen zeros; the key
    // is used by nkConsChNFe alone.
    switch (aTipoNSU) {
      case TNSUKind::nkUltimo:
        grupo = "<distNSU><ultNSU>" + nsu + "</ultNSU></distNSU>";
        break;
      case TNSUKind::nkEspecifico:
        grupo = "<consNSU><NSU>" + nsu + "</NSU></consNSU>";
        break;
      case TNSUKind::nkConsChNFe:
        grupo = "<consChNFe><chNFe>" + aChaveConsultada + "</chNFe></consChNFe>";
        break;
    }
    const std::string pedido = Trim(Format(LoadTemplate("consulta_distribuicaodfe.xml"),
                                           {GetTipoAmbiente(Ambiente()), uf, documento, grupo}));
    const std::string resposta = ConsultarDFe(pedido, "", "");
    // An answer without docZip brings no document, so the folder isn't even created for it.
    if (aTipoNSU == TNSUKind::nkConsChNFe && ContainsText(resposta, "docZip")) {
      const std::string pasta = IncludeTrailingPathDelimiter(ExpandPath(DiretorioDownloads()));
      if (!ForceDirectories(pasta))
        throw EkroNFeDFeException("Não foi possível criar a pasta " + pasta, DiretorioLogErro());
      // The first document, when it is about the queried key: the note
      // only when the answer holds it, a summary as a summary.
      PercorrerDocumentosDFe(*Utils(), resposta, [&](const TkroDocumentoDFe& d) {
        // A document about another key is not written, yet the caller still gets the whole answer.
        if (d.Chave == aChaveConsultada) ArquivarDocumentoDFe(*Utils(), pasta, d);
        return false;
      });
    }
    return resposta;
  } catch (const std::exception& e) {
    throw EkroNFeEventosException(
        Format("Um problema foi encontrado durante a Consulta de Distribuição DF-e: \"%s\"", {e.what()}),
        DiretorioLogErro());
  }
}

}  // namespace kro
