// The destined-NF-e query and the download of notes of the events component.
#include <vector>

#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosDFe.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Both services take a CNPJ only.
void ChecarCNPJDestinatario(IkroVexaUtils& aUtils, const std::string& aCNPJ, const std::string& aLog) {
  // Eleven characters always end in an exception. The digits are checked first only to choose the
  // message: a mistyped CPF is called invalid, a correct one is refused because the service takes
  // no CPF.
  if (aCNPJ.size() == 11) {
    if (!aUtils.ValidateCPF(aCNPJ)) throw EkroNFeEventosCNPJInvalidException("CPF é inválido.", aLog);
    throw EkroNFeEventosCNPJInvalidException("CPF não é aceito: o serviço aceita somente CNPJ.", aLog);
  }
  // Every other length lands here, an empty CNPJ included, and ValidateCNPJ decides.
  if (!aUtils.ValidateCNPJ(aCNPJ)) throw EkroNFeEventosCNPJInvalidException("CNPJ é inválido.", aLog);
}

}  // namespace

// Asks for the notes issued against the component's CNPJ, starting from aUltNSU, and returns the
// raw answer. The checks stand outside the try and keep their specific exception types; failures
// in building or sending come out as EkroNFeEventosException.
std::string TkroNFeEventos::ConsultarNFeDestinadas(int aIndNFe, int aIndEmi, const std::string& aUltNSU) {
  // A blank NSU becomes "0". Trim serves the test only: a value with text in it goes on untrimmed
  // to the digit check.
  const std::string ultNSU = Trim(aUltNSU).empty() ? "0" : aUltNSU;
  ChecarCNPJDestinatario(*Utils(), CNPJ(), DiretorioLogErro());
  if (aIndNFe < 0 || aIndNFe > 2)
    throw EkroNFeEventosIndNFeInvalidException("Indicador de NF-e (indNFe) da Consulta é inválido.",
                                               DiretorioLogErro());
  if (aIndEmi < 0 || aIndEmi > 1)
    throw EkroNFeEventosIndEmiInvalidException("Indicador do Emissor (indEmi) da NF-e é inválido.",
                                               DiretorioLogErro());
  if (!SomenteNumero(ultNSU))
    throw EkroNFeEventosUltNSUInvalidException("Último NSU (ultNSU) deve conter apenas números.",
                                               DiretorioLogErro());
  // Up to fifteen digits, not exactly fifteen as in the distribution query: "123" is sent as it
  // stands, without padding.
  if (ultNSU.size() > 15)
    throw EkroNFeEventosUltNSUInvalidException("Último NSU (ultNSU) deve conter apenas no máximo 15 dígitos.",
                                               DiretorioLogErro());
  try {
    // The values fill the template by position, so their order here must follow the template's
    // placeholders.
    const std::string pedido =
        Format(LoadTemplate("consulta_nfdestinadas.xml"),
               {GetTipoAmbiente(Ambiente()), GetTagCnpjCpf(VersaoManual() == TVersaoManual::vm60, CNPJ()),
                aIndNFe, aIndEmi, ultNSU});
    return ConsultarEvento(pedido, "", "");
  } catch (const std::exception& e) {
    throw EkroNFeEventosException(
        Format("Um problema foi encontrado durante a Consulta de NF Destinadas: \"%s\"", {e.what()}),
        DiretorioLogErro());
  }
}

// Requests up to ten notes in one call and files those that come back. The keys are checked before
// anything is sent, and the answer is returned whatever its status, so the caller has to read the
// status to know whether files were written.
std::string TkroNFeEventos::DownloadNFe(const std::string& aChavesNFe) {
  ChecarCNPJDestinatario(*Utils(), CNPJ(), DiretorioLogErro());
  if (Trim(aChavesNFe).empty())
    throw EkroNFeEventosChaveInvalidException("Nenhuma Chave de NF-e foi informada.", DiretorioLogErro());
  TStringList chaves;
  chaves.SetCommaText(aChavesNFe);
  // The limit counts entries, before any key is looked at: ten pass, eleven fail, and a repeated
  // key counts each time.
  if (chaves.Count() > 10)
    throw EkroNFeEventoDownloadLimitNotasException(
        "São permitidas no máximo 10 notas por solicitação de download.", DiretorioLogErro());
  std::string elementos;
  std::vector<std::string> pedidas;
  for (int i = 0; i < chaves.Count(); ++i) {
    const std::string& chave = chaves[i];
    // The first bad key stops the whole request, so no partial list is ever sent. The message
    // quotes the key so that the user can find it in the list.
    if (chave.size() != 44)
      throw EkroNFeEventosChaveInvalidException(
          "A Chave \"" + chave + "\" é inválida. Deve conter exatamente 44 dígitos", DiretorioLogErro());
    if (!SomenteNumero(chave))
      throw EkroNFeEventosChaveInvalidException(
          "A Chave \"" + chave + "\" é inválida. Deve conter apenas números", DiretorioLogErro());
    elementos += "<chNFe>" + chave + "</chNFe>";
    // Same keys, same order as in the request; ArquivarDownload later receives them beside the
    // answer.
    pedidas.push_back(chave);
  }
  try {
    const std::string pedido =
        Format(LoadTemplate("evento_downloadNFe.xml"),
               {GetTipoAmbiente(Ambiente()), GetTagCnpjCpf(VersaoManual() == TVersaoManual::vm60, CNPJ()),
                elementos});
    const std::string resposta = DownloadNFeEvento(pedido, "", "");
    // Archiving depends on the status inside retDownloadNFe. With another status there is nothing
    // to unpack and the answer goes straight back.
    if (StatusDaResposta(*Utils(), resposta, "retDownloadNFe") == "139") {
      try {
        // A failure here fails the whole call: the caller gets the exception instead of the
        // answer, although the service has already replied.
        ArquivarDownload(resposta, pedidas);
      } catch (const std::exception& e) {
        throw EkroNFeEventoDownloadNFeException(
            Format("Um problema foi encontrado durante da descompactação das NFe: \"%s\"", {e.what()}),
            DiretorioLogErro());
      }
    }
    return resposta;
  } catch (const std::exception& e) {
    throw EkroNFeEventoDownloadNFeException(
        Format("Um problema foi encontrado durante o Download da NFe: \"%s\"", {e.what()}),
        DiretorioLogErro());
  }
}

// Prepares the folder and the output template, then leaves the unpacking to ArquivarNotasBaixadas.
// Called by DownloadNFe once the status allows it, with the keys that were asked for.
void TkroNFeEventos::ArquivarDownload(const std::string& aResposta, const std::vector<std::string>& aChaves) {
  // Only under the configured folder: a folder that cannot be made is a failure.
  const std::string pasta = IncludeTrailingPathDelimiter(ExpandPath(DiretorioDownloads()));
  if (!ForceDirectories(pasta))
    throw EkroNFeEventoDownloadNFeException("Não foi possível criar a pasta " + pasta, DiretorioLogErro());
  // The lambda passes a file's path on to DoOnDownloadNFe, which is how the host hears of it. It
  // captures this, so it must not be kept beyond the component's life.
  ArquivarNotasBaixadas(*Utils(), pasta, LoadTemplate("resposta_eventoDownloadNFe.xml"), aResposta, aChaves,
                        [this](const std::string& aArquivo) { DoOnDownloadNFe(aArquivo); });
}

}  // namespace kro
