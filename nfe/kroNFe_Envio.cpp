// The main road: batch send, synchronous send and receipt query, with their
// checks, request logs, index files and recipient files.
#include <charconv>

#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

bool UmDe(const std::string& aValor, std::initializer_list<const char*> aLista) {
  for (const char* v : aLista)
    if (aValor == v) return true;
  return false;
}

// The notes text with the line breaks between its notes removed. Those
// inside an NFe element are covered by its signature: removing them would
// make every such note fail the authority's signature check, so they stay.
std::string SemQuebrasEntreNotas(const std::string& aLote) {
  auto semQuebras = [](std::string& aOut, std::string_view aTrecho) {
    for (char c : aTrecho)
      if (c != '\r' && c != '\n') aOut += c;
  };
  std::string out;
  out.reserve(aLote.size());
  std::size_t p = 0;
  while (p < aLote.size()) {
    std::size_t ini = aLote.find("<NFe", p);
    while (ini != std::string::npos && ini + 4 < aLote.size() && aLote[ini + 4] != '>' &&
           aLote[ini + 4] != ' ')
      ini = aLote.find("<NFe", ini + 1);
    if (ini == std::string::npos || ini + 4 >= aLote.size()) {
      semQuebras(out, std::string_view(aLote).substr(p));
      break;
    }
    semQuebras(out, std::string_view(aLote).substr(p, ini - p));
    std::size_t fim = aLote.find("</NFe>", ini);
    fim = fim == std::string::npos ? aLote.size() : fim + 6;
    out.append(aLote, ini, fim - ini);
    p = fim;
  }
  return out;
}

// A real number as the Brazilian locale writes it: shortest form, decimal comma.
std::string RealBrasil(double aValor) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, aValor);
  std::string texto(buf, r.ptr);
  for (char& c : texto)
    if (c == '.') c = ',';
  return texto;
}

}  // namespace

void TkroNFe::ValidarTamanhoArquivoEnvio(const std::string& aLoteNotas) {
  ExecutarPadraoC("ValidarTamanhoArquivoEnvio", [&] {
    if (aLoteNotas.empty()) throw EkroNFeMaxSizeException("O Lote de NFes informado está vazio", "");
    const double tamanho = static_cast<double>(Utf8Length(aLoteNotas)) / 1000.0;
    if (tamanho > MaxSizeLoteEnvio())
      throw EkroNFeMaxSizeException("O Lote de NFes possui %s KB ultrapassando o limite de %s KB.",
                                    {RealBrasil(tamanho), IntToStr(MaxSizeLoteEnvio())}, DiretorioLogErro());
  });
}

std::string TkroNFe::ValidarLoteParaEnvio(const std::string& aNumLote, std::string aLoteNotas) {
  return ExecutarPadraoC("ValidarLoteParaEnvio", [&] {
    const std::string notas = SemQuebrasEntreNotas(aLoteNotas);
    std::string pedido = Format(LoadTemplate("pedido_enviarnota.xml"), {aNumLote, notas, std::string()});
    CheckCertificate();
    if (GetVexaUtils()->RemoveAccents(aNumLote) != aNumLote)
      throw EkroNFeCheckParams("Numero do Lote não pode conter acento: %s", {aNumLote}, DiretorioLogErro());
    ValidarTamanhoArquivoEnvio(aLoteNotas);
    if (!ValidaAssinatura(aLoteNotas))
      throw EkroSignatureException("A nota não possui assinatura", DiretorioLogErro());
    if (ValidarEsquemaAntesEnvio()) ValidarXMLNFe(pedido, "ENVIO");
    return pedido;
  });
}

std::string TkroNFe::EnviarNF(const std::string& aNumLote, std::string aLoteNotas, bool aCompactado) {
  return ExecutarPadraoA("EnviarNF", [&] {
    if (Trim(aLoteNotas).empty()) {
      const std::string msg = "Favor preencher o parâmetro aLoteNotas";
      SendTelemetryException("EnviarNF", "EkroNFeException", msg);
      throw EkroNFeCheckParams(msg, DiretorioLogErro());
    }
    UpdateNFeData();
    UpdateIniServidores();
    const std::string pedido = ValidarLoteParaEnvio(aNumLote, aLoteNotas);
    IkroVexaUtils* utils = GetVexaUtils();
    const std::string log = utils->GetLogFileName("env-lot", aNumLote);
    Log(pedido, "env-lot", aNumLote, log);
    SaveFileChavesTemporario(log);
    std::string retorno =
        Trocar("Erro ao enviar NF-e: ", [&] { return GetNFE()->EnviarNF(aNumLote, pedido, aCompactado); });
    Log(retorno, "rec", aNumLote);
    // The receipt comes from the answer and names a file: only a real
    // receipt number does.
    const std::string recibo = utils->GetValueTag("nRec", retorno, "", 0);
    if (SalvarLogsEmDisco() && internal::SoDigitos(recibo, 15)) SaveFileTemporario(recibo, log);
    return retorno;
  });
}

std::string TkroNFe::EnviarNFSincrono(const std::string& aNumLote, std::string aLoteNota, bool aCompactado) {
  return ExecutarPadraoA("EnviarNFSincrono", [&] {
    if (VersaoManual() < TVersaoManual::vm50a)
      throw EkroNFeException(
          "Só é possível fazer o envio síncrono de NF-e com versão manual 5.0a ou superior.", "");
    if (Trim(aLoteNota).empty())
      throw EkroNFeCheckParams("Favor preencher o parâmetro aLoteNota", DiretorioLogErro());
    if (GetNumNotas(aLoteNota) > 1)
      throw EkroNFeCheckParams("O lote de notas para envio síncrono deve conter somente uma NF-e",
                               DiretorioLogErro());
    UpdateNFeData();
    UpdateIniServidores();
    std::string pedido = ValidarLoteParaEnvio(aNumLote, aLoteNota);
    pedido = StringReplace(pedido, "<indSinc>0</indSinc>", "<indSinc>1</indSinc>", TReplaceFlag::IgnoreCase);
    // The text reader wants Id as the first attribute; a note that writes
    // versao first still has its key.
    std::string chave = ObterNotaID(aLoteNota);
    if (!internal::SoDigitos(chave, 44)) chave = TkroNFeXmlUtils::getIDNotaXPath(aLoteNota, false);
    IkroVexaUtils* utils = GetVexaUtils();
    const std::string log = utils->GetLogFileName("env-sinc-lot", chave);
    Log(pedido, "env-sinc-lot", chave, log);
    SaveFileChavesTemporario(log);
    std::string status;
    std::string retorno = Trocar("Erro ao enviar NF-e (síncrono): ", [&] {
      std::string r = GetNFE()->EnviarNFSincrono(aNumLote, pedido, aCompactado);
      // An answer without a protocol (batch refused) is still logged and
      // returned; it only builds no file.
      // Only the protocol of this note decides.
      std::string protocolo = TkroNFeXMLLogs::InfProtDaChave(r, chave);
      status = protocolo.empty() ? std::string() : LerCStat(protocolo);
      return r;
    });
    const std::string logRetorno = utils->GetLogFileName("env-sinc-ret", chave);
    Log(retorno, "rec-sinc", chave, logRetorno);
    if (SalvarLogsEmDisco() && UmDe(status, {"100", "110", "301", "302", "150"}) &&
        internal::SoDigitos(chave, 44))
      GerarXMLDestinatario(chave, logRetorno);
    return retorno;
  });
}

std::string TkroNFe::ConsultarRecibo(std::string aNumRecibo) {
  return ExecutarPadraoA("ConsultarRecibo", [&] {
    UpdateNFeData();
    UpdateIniServidores();
    CheckCertificate();
    // The receipt names the index file read later: digits only.
    if (!internal::SoDigitos(aNumRecibo, 15))
      throw EkroNFeCheckParams("Número do Recibo deve ter exatamente 15 dígitos: %s", {aNumRecibo},
                               DiretorioLogErro());
    if (GetVexaUtils()->RemoveAccents(aNumRecibo) != aNumRecibo)
      throw EkroNFeCheckParams("Número do Recibo não pode conter acentos: %s", {aNumRecibo},
                               DiretorioLogErro());
    const std::string pedido = GetNFE()->GetPedido_ConsultaRecibo(aNumRecibo);
    ValidarXMLNFe(pedido, "CONSULTARECIBO");
    Log(pedido, "ped-rec", aNumRecibo);
    std::string retorno =
        Trocar("Erro ao consultar recibo: ", [&] { return GetNFE()->ConsultarRecibo(aNumRecibo); });
    const std::string log = GetVexaUtils()->GetLogFileName("pro-rec", aNumRecibo);
    Log(retorno, "pro-rec", aNumRecibo, log);
    if (SalvarLogsEmDisco() && UmDe(LerCStat(retorno), {"104", "110", "301", "302"}))
      GerarXmlDestinatarioNFsAprovadas(aNumRecibo, log);
    return retorno;
  });
}

}  // namespace kro
