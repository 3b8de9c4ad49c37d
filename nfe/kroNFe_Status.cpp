// Read-only questions to the authority: the service status, the protocol of
// one note and a taxpayer's registration.
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Statuses of a protocol query whose answer completes the note's
// distribution file (authorised, authorised late, denied).
bool ProtocoloDoDestinatario(const std::string& aCStat) {
  return aCStat == "100" || aCStat == "110" || aCStat == "301" || aCStat == "302" || aCStat == "150";
}

}  // namespace

std::string TkroNFe::StatusDoServico() {
  return ExecutarPadraoA("StatusDoServico", [&] {
    UpdateNFeData();
    // The servers files are refreshed before the exchange is made, so the request can go out with
    // the new addresses.
    UpdateIniServidores();
    CheckCertificate();
    std::string pedido = GetNFE()->GetPedido_Status();
    // Validation comes before Trocar, so a request that raises here is never sent.
    ValidarXMLNFe(pedido, "STATUS");
    Log(GetNFE()->GetPedido_Status(), "ped-sta", "");
    std::string resposta =
        Trocar("Erro ao consultar status do serviço: ", [&] { return GetNFE()->StatusDoServico(); });
    Log(resposta, "sta", "");
    return resposta;
  });
}

std::string TkroNFe::ConsultarNF(const std::string& aNotaID) {
  return ExecutarPadraoA("ConsultarNF", [&] {
    UpdateNFeData();
    UpdateIniServidores();
    CheckCertificate();
    // Any accent makes the stripped copy differ from the ID, which rejects it before a request is
    // built.
    if (GetVexaUtils()->RemoveAccents(aNotaID) != aNotaID)
      throw EkroNFeCheckParams("ID da Nota não pode conter acentos: %s", {aNotaID}, DiretorioLogErro());
    std::string pedido = GetNFE()->GetPedido_ConsultarNF(aNotaID);
    ValidarXMLNFe(pedido, "CONSULTANF");
    std::string resposta = Trocar("Erro ao consultar NF-e: ", [&] {
      SendTelemetryPing("ConsultarNF");
      TkroPastaLogErro pastaLogErro(DiretorioLogErro());
      return GetNFE()->ConsultarNF(aNotaID);
    });
    Log(pedido, "ped-sit", aNotaID);
    // The name is worked out once because the log entry and GerarXMLDestinatario must refer to the
    // same file.
    std::string arquivo = GetVexaUtils()->GetLogFileName("sit", aNotaID);
    Log(resposta, "sit", aNotaID, arquivo);
    // The status alone isn't enough: the answer must also hold an infProt for this very key.
    // GerarXMLDestinatario is handed the name of the logged answer, so nothing is generated when
    // logs aren't saved to disk.
    if (SalvarLogsEmDisco() && ProtocoloDoDestinatario(LerCStat(resposta)) &&
        !TkroNFeXMLLogs::InfProtDaChave(resposta, aNotaID).empty())
      GerarXMLDestinatario(aNotaID, arquivo);
    return resposta;
  });
}

// Does its own ping, error report and rethrow instead of going through ExecutarPadraoA. It
// temporarily points the shared request data at the queried state.
std::string TkroNFe::ConsultarCadastro(const std::string& aDocumento, const std::string& aTpDocumento,
                                       const std::string& aUF) {
  SendTelemetryPing("ConsultaCadastro");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    // An empty aUF means the component's own state.
    const std::string uf = aUF.empty() ? UF() : aUF;
    UpdateNFeData();
    CheckCertificate();
    // Checks the length for the given type and wraps the number in an element of that name: type
    // "CPF" with 12345678901 gives <CPF>12345678901</CPF>. The type must match in exact case, as
    // it becomes the tag.
    auto documento = [&] {
      const size_t tamanho = Utf8Length(aDocumento);
      if (aTpDocumento == "CNPJ") {
        if (tamanho != 14)
          throw EkroCheckParams("O CNPJ %s deve conter exatamente 14 dígitos.", {aDocumento},
                                DiretorioLogErro());
      } else if (aTpDocumento == "CPF") {
        if (tamanho != 11)
          throw EkroCheckParams("O CPF %s deve conter exatamente 11 dígitos.", {aDocumento},
                                DiretorioLogErro());
      } else if (aTpDocumento == "IE") {
        if (tamanho < 3)
          throw EkroCheckParams("A Inscrição Estadual %s deve conter pelo menos 3 dígitos.", {aDocumento},
                                DiretorioLogErro());
      } else {
        throw EkroCheckParams("Tipo de Documento: %s inválido. Informe: [CNPJ, CPF ou IE]", {aTpDocumento},
                              DiretorioLogErro());
      }
      return Format("<%s>%s</%s>", {aTpDocumento, aDocumento, aTpDocumento});
    };
    // The endpoint section and the envelope's UF code come from aUF; the
    // snapshot gets the component's own back whatever happens.
    TNFeData& dados = NFeData();
    // Copies, not references, because both fields are overwritten below.
    const std::string ufSalva = dados.UF, codigoSalvo = dados.LocalCode;
    std::string pedido, resposta;
    try {
      dados.UF = uf;
      // The list maps a state to its code: an entry SP=35 turns "SP" into "35".
      dados.LocalCode = LocalList().Values(uf);
      // documento() runs inside the try, so a rejected document also restores the saved state.
      pedido = GetNFE()->GetPedido_ConsultaCadastro(uf, documento());
      ValidarXMLNFe(pedido, "CONSULTACADASTRO");
      std::string elemento = documento();
      resposta =
          Trocar("Erro ao consultar cadastro: ", [&] { return GetNFE()->ConsultarCadastro(uf, elemento); });
    } catch (...) {
      dados.UF = ufSalva;
      dados.LocalCode = codigoSalvo;
      throw;
    }
    // The normal path restores here and the failing one in the catch. A return added between them
    // would leave the other state in the shared data.
    dados.UF = ufSalva;
    dados.LocalCode = codigoSalvo;
    Log(pedido, "ped-cad", aDocumento);
    Log(resposta, "cad", aDocumento);
    return resposta;
  } catch (const std::exception& e) {
    // The failure is recorded and the same exception goes on to the caller, type unchanged.
    SendTelemetryException("ConsultarCadastro", ClassNameOf(e), e.what());
    throw;
  }
}

}  // namespace kro
