// The recipient's distribution files: built after a query or on demand from
// the logs, and the check of a received file.
#include <filesystem>

#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

void TkroNFe::DoOnXmlDestinatario(const std::string& aFileName) {
  // The event is optional, so an unset handler is skipped.
  if (OnXmlDestinatario) OnXmlDestinatario(aFileName);
}

void TkroNFe::DoOnXmlCanDestinatario(const std::string& aFileName) {
  if (OnXmlCanDestinatario) OnXmlCanDestinatario(aFileName);
}

// Neither overwrites nor reports: an existing destination is kept, and an error ends up in ec,
// which is not read. A caller that depends on the copy has to test for the file afterwards, and
// one that needs fresh content has to delete the old file first.
void TkroNFe::CopiaArquivo(const std::string& aOrigem, const std::string& aDestino) {
  std::error_code ec;
  std::filesystem::copy_file(NativePath(aOrigem), NativePath(aDestino),
                             std::filesystem::copy_options::skip_existing, ec);
}

std::string TkroNFe::GerarxmlDestinatarioInutilizacao(const std::string& aRetorno,
                                                      const std::string& aPedido) {
  // The template takes the request first and the answer second, the reverse of the parameter
  // order.
  return Format(LoadTemplate("inutxml_dest.xml"), {aPedido, aRetorno});
}

// Gathers the problems instead of stopping at the first, and returns true when there are none.
// aErrorList may be null; otherwise its text is replaced, not extended.
bool TkroNFe::ValidarArquivoXmlDestinatario(const std::string& aXml, TStringList* aErrorList) {
  // Declared outside the try so that the catch below can still hand over what was found before an
  // exception.
  TStringList erros;
  try {
    return ExecutarPadraoC("ValidarArquivoXmlDestinatario", [&] {
      // A file without the note's signature is no distribution file.
      if (!ValidaAssinatura(aXml)) erros.Add("O XML não possui assinatura");
      try {
        GetVexaUtils()->ValidateSchema(aXml, GetURIEsquema(), GetXSDFileName("XMLDESTINATARIO"));
      } catch (const std::exception& e) {
        erros.Add(e.what());
      }
      const std::string nota = TkroNFeXmlUtils::GetNota(0, aXml, true);
      const std::size_t prot = nota.find("<protNFe");
      // The protocol is the part of the note from "<protNFe" to its end. Without one, an empty
      // string goes to the comparison, so a missing protocol does not raise at substr.
      if (!CompareDigValLogsNFe(nota, prot == std::string::npos ? std::string() : nota.substr(prot)))
        erros.Add("O DigestValue da nota assinada, difere do digVal do protocolo processado");
      if (aErrorList) aErrorList->SetText(erros.Text());
      return erros.Count() == 0;
    });
  } catch (...) {
    if (aErrorList) aErrorList->SetText(erros.Text());
    throw;
  }
}

void TkroNFe::GerarXMLDestinatario(const std::string& aChave, const std::string& aLog) {
  // The key names the index file and the distribution file.
  if (!internal::SoDigitos(aChave, 44)) return;
  const std::string pasta = DiretorioXmlDestinatario();
  // The index file is named by the key alone, with no extension. Without it the method leaves
  // quietly, as it does for a key that is not 44 digits.
  if (!FileExists(pasta + aChave)) return;
  const std::string logs = IncludeTrailingPathDelimiter(ExpandPath(DiretorioLog()));
  TkroNFeXmlDestinatario construtor;
  construtor.OnXmlDestinatario = [this](const std::string& aFileName) { DoOnXmlDestinatario(aFileName); };
  construtor.SetTemplate(LoadTemplate("envioxml_dest.xml"));
  construtor.SetChaveNFe(aChave);
  construtor.SetDiretorioXmlDestinatario(pasta);
  construtor.SetDiretorioLog(logs);
  // aLog is a file name relative to the log folder, which was given its trailing separator above.
  construtor.SetLogConsChave(logs + aLog);
  // This is one of the two names EnviarNotaDestinatario looks for in the recipient folder.
  construtor.SetSalvarComo(pasta + aChave + "-nfe.xml");
  construtor.GerarXmlDestinatario(aChave);
}

void TkroNFe::GerarXmlDestinatarioNFsAprovadas(const std::string& aRecibo, const std::string& aLog) {
  // The qualified call runs the base class's check, even if a derived class overrides it.
  TkroCustomNFe::CheckConfig();
  if (aLog.empty()) throw EkroCheckParams("Log de consulta de Recibo não informado", DiretorioLogErro());
  // A missing log raises, but a receipt number that is not 15 digits just ends the call.
  if (!internal::SoDigitos(aRecibo, 15)) return;
  const std::string logs = IncludeTrailingPathDelimiter(ExpandPath(DiretorioLog()));
  TkroNFeXmlDestinatario construtor;
  construtor.OnXmlDestinatario = [this](const std::string& aFileName) { DoOnXmlDestinatario(aFileName); };
  construtor.SetTemplate(LoadTemplate("envioxml_dest.xml"));
  construtor.SetDiretorioXmlDestinatario(DiretorioXmlDestinatario());
  construtor.SetDiretorioLog(logs);
  // No key and no output name are set here, unlike in GerarXMLDestinatario: a receipt may cover
  // several notes.
  construtor.SetLogConsRec(logs + aLog);
  construtor.GerarXmlDestinatario(aRecibo);
  // Logged and reported, not raised: the answer holds the other notes.
  for (const std::string& motivo : construtor.Ignorados()) {
    // This object is not thrown; it supplies the class name and the formatted message for the
    // telemetry.
    EkroChaveNFeException aviso("Protocolo ignorado no recibo %s: %s", {aRecibo, motivo}, DiretorioLogErro());
    SendTelemetryException("ConsultarRecibo", aviso.ClassName(), aviso.Message());
  }
}

std::string TkroNFe::GerarXMLEnvioDestinatario(const std::string& aIdNFe, const std::string& aLogEnvLote,
                                               const std::string& aLogConsReciboOuChave,
                                               const std::string& aSalvarComo) {
  return ExecutarPadraoC("GerarXMLEnvioDestinatario", [&] {
    TkroNFeXmlDestinatario construtor;
    UpdateNFeData();
    // The query log is required; the sending log is not tested here.
    if (aLogConsReciboOuChave.empty())
      throw EkroCheckParams("Log de consulta de Recibo não informado", DiretorioLogErro());
    construtor.OnXmlDestinatario = [this](const std::string& aFileName) { DoOnXmlDestinatario(aFileName); };
    construtor.SetTemplate(LoadTemplate("envioxml_dest.xml"));
    construtor.SetChaveNFe(aIdNFe);
    construtor.SetDiretorioXmlDestinatario(DiretorioXmlDestinatario());
    construtor.SetDiretorioLog(IncludeTrailingPathDelimiter(ExpandPath(DiretorioLog())));
    // The builder gets the content of the sending log here, but further down it gets the query log
    // argument as the caller passed it.
    construtor.SetLogEnvio(TkroNFeXMLLogs::LoadLog(aLogEnvLote, DiretorioLog()));
    // In upper case so that the searches ignore case: "<retConsReciNFe" is found as
    // RETCONSRECINFE. The name of the answer decides whether the log is treated as a receipt query
    // or a key query; if none of the three names occurs, neither is set.
    const std::string resposta = UpperCase(TkroNFeXMLLogs::LoadLog(aLogConsReciboOuChave, DiretorioLog()));
    if (Pos("RETCONSRECINFE", resposta) > 0)
      construtor.SetLogConsRec(aLogConsReciboOuChave);
    else if (Pos("RETCONSSITNFE", resposta) > 0 || Pos("RETENVINFE", resposta) > 0)
      construtor.SetLogConsChave(aLogConsReciboOuChave);
    construtor.SetSalvarLogsEmDisco(SalvarLogsEmDisco());
    construtor.SetSalvarComo(aSalvarComo);
    return GetVexaUtils()->RemoveBOM(construtor.GerarXmlDestinatario());
  });
}

std::string TkroNFe::GerarXMLCancelamentoDestinatario(const std::string& aIDNFe,
                                                      const std::string& aContentLogPedCanc,
                                                      const std::string& aContentLogRetCanc,
                                                      const std::string& aSalvarComo) {
  return ExecutarPadraoC("GerarXMLCancelamentoDestinatario", [&] {
    // The kro:: prefix is needed: without it the lookup would stop at this member, which has the
    // same name, and not reach the free function.
    return kro::GerarXMLCancelamentoDestinatario(aIDNFe, aContentLogPedCanc, aContentLogRetCanc,
                                                 DiretorioLog(), DiretorioTemplates(), UF(),
                                                 DiretorioXmlDestinatario(), aSalvarComo, VersaoManual());
  });
}

}  // namespace kro
