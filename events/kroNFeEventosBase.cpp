/*
 * Carries NF-e event XML from signing to the web service and back. Batches are filled into a
 * template and go through Postar, while the distribution, destined-NF-e and download queries go
 * through Consultar. Both check first, then log the request, post it and log the answer, so input
 * that fails a check is neither logged nor sent. Addresses, templates and schemas are looked up at
 * call time from the configured fields, so these must be set before an operation starts. Only the
 * open servers file is kept between calls, and it is replaced when its resolved path changes.
 */
#include "events/kroNFeEventosBase.h"

#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

// The destructor releases none of these pointers, so the objects behind them must outlive this
// one.
TkroEventos::TkroEventos(IkroVexaX* aVexa, IkroVexaUtils* aUtils, TkroEmailSettings* aEmailSettings)
    : FVexa(aVexa), FUtils(aUtils), FEmailSettings(aEmailSettings) {}

// Defined here and not in the header because the header only forward-declares TIniFile, and the
// unique_ptr to it needs the complete type when it is destroyed.
TkroEventos::~TkroEventos() = default;

// Goes through the virtual GetUF, so a descendant that overrides it also changes the code written
// into the SOAP headers. FUFWS plays no part here; it only selects the servers section.
std::string TkroEventos::CodigoUF() const { return GetCodeUF(GetUF()); }

std::string TkroEventos::GerarIdEvento(const std::string& aChave, int aSequencia) {
  // With kind 110111 and sequence 1 the result is "ID110111", the key, then "01". The sequence is
  // padded to two digits but not cut, so 100 would lengthen the id beyond the 54 characters that
  // ObterValorIdEvento reads.
  return Format("ID%s%s%2.2d", {ObterTpEvento(), aChave, aSequencia});
}

// ---- signing and checks ---------------------------------------------------------------

std::string TkroEventos::PrepararXMLAssinar(const std::string& aXml) {
  // The ordinal sign is replaced before signing, so the signature covers the changed text. The
  // template takes two values in order: the event, then an empty text.
  return Format(LoadTemplate("assinarEvento.xml"), {StringReplace(aXml, "º", "o"), ""});
}

// The kro:: qualifier is essential: without it the name would resolve to this member, which would
// call itself without end. The same holds for RemoveEspacosAssinatura below.
std::string TkroEventos::LimparXMLAssinado(const std::string& aXml) { return kro::LimparXMLAssinado(aXml); }

std::string TkroEventos::RemoveEspacosAssinatura(const std::string& aXml) {
  return kro::RemoveEspacosAssinatura(aXml);
}

void TkroEventos::CheckCertificate() {
  try {
    FVexa->CheckCertificate();
  } catch (const std::exception& e) {
    throw EkroCertStoreException(e.what(), FDiretorioLogErro);
  }
}

// Checks the certificate before looking at the text, then signs the events one at a time. The
// result is a plain concatenation without a root element, ready to be placed in a batch template.
// A text with no events gives an empty string, and one failed signature abandons the whole set.
std::string TkroEventos::AssinarEvento(const std::string& aXml) {
  CheckCertificate();
  if (aXml.empty())
    throw EkroEventoCheckParams("Não foi possível Assinar o evento, o arquivo informado está vazio",
                                FDiretorioLogErro);
  if (!FUtils->IsValidXml(aXml))
    throw EkroEventoCheckParams("Não foi possível Assinar o evento, o arquivo ou seu conteúdo está inválido.",
                                "");
  std::string resultado;
  for (int i = 0, n = ObterNumEventos(aXml); i < n; ++i) {
    std::string evento = ObterEvento(i, aXml);
    if (evento.empty()) continue;
    // Escaping and wrapping must come before signing, since changing the signed content afterwards
    // would invalidate its digest.
    evento = PrepararXMLAssinar(FUtils->Escape(evento));
    // The settings belong to the borrowed FVexa object, so the element to sign is set again for
    // each event instead of relying on what was left there.
    FVexa->SignerSettings().SetXmlElement("infEvento");
    try {
      evento = FVexa->SignXmlById(evento, GetReferenceInfo(evento));
    } catch (const std::exception& e) {
      throw EkroSignatureException(e.what(), FDiretorioLogErro);
    }
    resultado += LimparXMLAssinado(evento);
  }
  return resultado;
}

std::string TkroEventos::GetURIEsquema() { return NFeNamespace; }

// The mapping is read afresh on each call, with the command as key in section "ValidarXML". The
// folder is joined without adding a delimiter, so FDiretorioEsquemas has to end in one.
std::string TkroEventos::GetXSDFileName(const std::string& aComando) {
  const std::string arquivo = FDiretorioEsquemas + "Mapping.txt";
  if (!FileExists(arquivo))
    throw EkroEventoFileNotFoundException("Arquivo %s utilizado na validação de esquema, não foi encontrado",
                                          {arquivo}, FDiretorioLogErro);
  const std::string xsd = TMemIniFile(arquivo).ReadString("ValidarXML", aComando, "");
  if (xsd.empty())
    throw EkroEventoCheckParams("Não foi encontrado mapeamento de XSD para o comando %s ", {aComando},
                                FDiretorioLogErro);
  return FDiretorioEsquemas + NativePath(xsd);
}

void TkroEventos::ValidarXmlEvento(const std::string& aXml, const std::string& aComando) {
  try {
    // The schema lookup runs inside the try as well, so a missing mapping file or an unmapped
    // command also surfaces as EkroSchemaValidationException, provided its exception derives from
    // std::exception.
    FUtils->ValidateSchema(aXml, GetURIEsquema(), GetXSDFileName(aComando));
  } catch (const std::exception& e) {
    throw EkroSchemaValidationException(e.what(), FDiretorioLogErro);
  }
}

// The order decides which error the caller sees: certificate first, then missing signature, then
// schema.
void TkroEventos::ValidarLoteParaEnvio(const std::string& aXml, const std::string& aComando) {
  CheckCertificate();
  if (!ValidaAssinatura(aXml))
    throw EkroEventoInvalidSigner("A nota não possui assinatura", FDiretorioLogErro);
  ValidarXmlEvento(aXml, aComando);
}

bool TkroEventos::ValidarTamanhoArquivoEnvio(const std::string& aXml, int aLimite) {
  // A KB is 1000 here, not 1024. A size equal to the limit passes: 500000 against 500 gives 500.0
  // and returns true.
  const double kb = static_cast<double>(Utf8Length(aXml)) / 1000.0;
  if (kb <= aLimite) return true;
  // As a Brazilian reader writes the number: decimal comma, no trailing zeros.
  std::string tamanho = FloatToStrDot(kb, 3);
  while (tamanho.back() == '0') tamanho.pop_back();
  // Stripping zeros stops at the decimal point, which protects the zeros of the whole part. 512500
  // gives "512.500", then "512.5", shown as "512,5"; 600000 gives "600.000", then "600.", then
  // "600".
  if (tamanho.back() == '.') tamanho.pop_back();
  throw EkroEventoMaxSizeException("O Lote do Evento possui %s KB ultrapassando o limite de %s KB.",
                                   {StringReplace(tamanho, ".", ","), IntToStr(aLimite)}, FDiretorioLogErro);
}

// ---- templates, addresses and posts ------------------------------------------------------

std::string TkroEventos::ObterPastaTemplate() {
  // The UF is appended directly to the folder: "T/" with "SP" gives "T/SP/", whereas "T" would
  // give "TSP/".
  return IncludeTrailingPathDelimiter(FDiretorioTemplates + GetUF());
}

std::string TkroEventos::LoadTemplate(const std::string& aNome) {
  if (InfoVersaoManual(FVersaoManual, FDiretorioLogErro).TemplatesEmbutidos)
    return TkroNFeTemplates::LoadTemplate(FVersaoManual, GetUF(), aNome);
  // A name that already exists as a path wins over the UF folder. This permits full paths, but a
  // relative name is also tried against the current directory first.
  const std::string arquivo = FileExists(aNome) ? aNome : FUtils->ExpandPath(ObterPastaTemplate()) + aNome;
  return TkroEventosXMLUtils::LoadTemplate(arquivo);
}

void TkroEventos::LoadIniFile(const std::string& aArquivo) {
  const std::string caminho =
      FUtils->ExpandPath(ExtractFilePath(NativePath(aArquivo))) + ExtractFileName(NativePath(aArquivo));
  if (!FileExists(caminho))
    throw EkroFileNotFoundException("O arquivo de servidores informado não existe: %s", {caminho},
                                    FDiretorioLogErro);
  // The comparison uses the expanded path, so the same file is not reopened on each lookup.
  // Replacing it destroys the previous object and invalidates pointers handed out earlier by
  // GetServersIni.
  if (!FServersIni || FServersIni->FileName() != caminho) FServersIni = std::make_unique<TIniFile>(caminho);
}

// Any environment other than akProducao uses the homologation file. The returned pointer stays
// owned by this object; do not delete it or hold it across a change of environment or file.
TIniFile* TkroEventos::GetServersIni() {
  LoadIniFile(FAmbiente == TAmbienteKind::akProducao ? FArquivoServidoresProd : FArquivoServidoresHom);
  return FServersIni.get();
}

namespace {
std::string SecaoServidores(TModoOperacao aModo, const std::string& aUFWS) {
  switch (aModo) {
    case TModoOperacao::moSVCAN:
      return "SVCAN";
    case TModoOperacao::moSVCRS:
      return "SVCRS";
    default:
      return aUFWS;
  }
}
}  // namespace

// A missing section, missing key and blank value all read as empty and raise here;
// ChecarEnderecoWs is the variant that answers false for them.
std::string TkroEventos::ObterEnderecoWS(const std::string& aServico) {
  TIniFile* ini = GetServersIni();
  std::string url = ini->ReadString(SecaoServidores(FModoOperacao, FUFWS), aServico, "");
  if (url.empty())
    throw EkroEventosAddressException("Servidor para %s não definido no arquivo: %s",
                                      {aServico, ini->FileName()}, FDiretorioLogErro);
  return url;
}

bool TkroEventos::ChecarEnderecoWs(const std::string& aServico) {
  // EPEC answers false before the servers file is opened, which makes EnviarPorSoap use its
  // aServico argument unless the version has a single key.
  if (FModoOperacao == TModoOperacao::moEPEC) return false;
  return !GetServersIni()->ReadString(SecaoServidores(FModoOperacao, FUFWS), aServico, "").empty();
}

std::string TkroEventos::EnveloparSoapEnvio(const std::string& aXml) {
  const std::string envelope = LoadTemplate("envio.soap");
  // Format fills by position, so the version flag and the envelope must agree: two placeholders
  // with a header, UF code first, or one without.
  if (InfoVersaoManual(FVersaoManual, FDiretorioLogErro).Eventos.Cabecalho)
    return Format(envelope, {CodigoUF(), aXml});
  return Format(envelope, {aXml});
}

std::string TkroEventos::EnviarPorSoap(const std::string& aXml, const std::string& aServico) {
  const TEventosVersao& info = InfoVersaoManual(FVersaoManual, FDiretorioLogErro).Eventos;
  std::string chave = info.Chave;
  // The version's own key is preferred. When it is not the only key allowed and has no address in
  // the current section, the lookup falls back to aServico, by default "nfeRecepcaoEvento".
  if (!info.ChaveUnica && !ChecarEnderecoWs(chave)) chave = aServico;
  const std::string url = ObterEnderecoWS(chave);
  return FVexa->PostSOAP(url, EnveloparSoapEnvio(aXml),
                         std::string(NFeNamespace) + "/wsdl/" + info.Servico + "/" + info.Operacao);
}

std::string TkroEventos::ObterValorIdEvento(const std::string& aXml) {
  const std::string marca = "<infEvento Id=\"";
  const std::size_t p = aXml.find(marca);
  if (p == std::string::npos)
    throw EkroEventosException("Campo \"Id\" não encontrado para nota fiscal", FDiretorioLogErro);
  // The 54 characters are "ID" (2), the event kind (6), the access key (44) and the sequence (2).
  // The search needs this exact spelling, with Id as the first attribute after a single space.
  return "#" + aXml.substr(p + marca.size(), 54);
}

int TkroEventos::ObterNumEventos(const std::string& aLote) {
  return TkroEventosXMLUtils::ObterNumEventos(aLote);
}

std::string TkroEventos::ObterEvento(int aIndex, const std::string& aLote) {
  return TkroEventosXMLUtils::ObterEvento(aIndex, aLote);
}

// ---- exchanges --------------------------------------------------------------------------

void TkroEventos::Log(const std::string& aTexto, const std::string& aTipo, const std::string& aId,
                      const std::string& aArquivo) {
  FUtils->Log(FUtils->RemoveBOM(aTexto), aTipo, aId, aArquivo, FDiretorioLog);
}

// Compares the number with its accent-free form, so "Lote1" passes and "Loté1" raises. An empty
// number passes too.
void TkroEventos::ChecarLote(const std::string& aNumLote) {
  if (FUtils->RemoveAccents(aNumLote) != aNumLote)
    throw EkroEventoCheckParams("Numero do Lote não pode conter acento: %s", {aNumLote}, FDiretorioLogErro);
}

void TkroEventos::ValidarLoteParaDFe(const std::string& aXml) {
  CheckCertificate();
  ValidarXmlEvento(aXml, "DISTRIBUICAODFE");
}

std::string TkroEventos::ConsultarDFePorSoap(const std::string& aXml) {
  const std::string envelope = Format(LoadTemplate("consulta_dfe.soap"), {aXml});
  return FVexa->PostSOAP(ObterEnderecoWS("nfeConsultaDFe"), envelope,
                         std::string(NFeNamespace) + "/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse");
}

// Shared sequence of the three queries, which differ only in the check and the post they pass in.
// Calling a virtual method through a member pointer still dispatches dynamically, so a
// descendant's override of ConsultarDFePorSoap, ConsultarPorSoap or DownloadNFeSoap is the one
// that runs. Unlike Postar, it returns the answer without unwrapping the SOAP envelope.
std::string TkroEventos::Consultar(const std::string& aPedido, const std::string& aTipoEnvio,
                                   const std::string& aTipoRetorno,
                                   void (TkroEventos::*aChecar)(const std::string&),
                                   std::string (TkroEventos::*aPostar)(const std::string&)) {
  (this->*aChecar)(aPedido);
  Log(aPedido, aTipoEnvio, "1", FUtils->GetLogFileName(aTipoEnvio, "1"));
  const std::string resposta = (this->*aPostar)(aPedido);
  Log(resposta, aTipoRetorno, "", "");
  return resposta;
}

std::string TkroEventos::ConsultarDFe(const std::string& aPedido, std::string aTipoEnvio,
                                      std::string aTipoRetorno) {
  return Consultar(aPedido, aTipoEnvio.empty() ? "env-dfe" : aTipoEnvio,
                   aTipoRetorno.empty() ? "ret-dfe" : aTipoRetorno, &TkroEventos::ValidarLoteParaDFe,
                   &TkroEventos::ConsultarDFePorSoap);
}

void TkroEventos::ValidarLoteParaConsultaDestinadas(const std::string& aXml) {
  CheckCertificate();
  ValidarXmlEvento(aXml, "CONSULTADESTINADAS");
}

void TkroEventos::ValidarLoteParaDownloadNFe(const std::string& aXml) {
  CheckCertificate();
  ValidarXmlEvento(aXml, "DOWNLOADNFE");
}

std::string TkroEventos::EnvelopeDestinadas(const std::string& aTemplate, const std::string& aXml) {
  const std::string envelope = LoadTemplate(aTemplate);
  // Decides from the template text itself, not from the version flag used by EnveloparSoapEnvio.
  // The match is literal, so a space or prefix inside that tag would select the one-value form and
  // leave the values out of step with the placeholders.
  if (envelope.find("<cUF>%s</cUF>") != std::string::npos) return Format(envelope, {CodigoUF(), aXml});
  return Format(envelope, {aXml});
}

std::string TkroEventos::ConsultarPorSoap(const std::string& aXml) {
  return FVexa->PostSOAP(ObterEnderecoWS("nfeConsultaNFDest"), EnvelopeDestinadas("consulta_dest.soap", aXml),
                         std::string(NFeNamespace) + "/wsdl/NfeConsultaDest/nfeConsultaNFDest");
}

std::string TkroEventos::DownloadNFeSoap(const std::string& aXml) {
  return FVexa->PostSOAP(ObterEnderecoWS("NFeDownloadNf"),
                         EnvelopeDestinadas("evento_downloadNFe.soap", Trim(aXml)),
                         std::string(NFeNamespace) + "/wsdl/NfeDownloadNF/nfeDownloadNF");
}

std::string TkroEventos::ConsultarEvento(const std::string& aPedido, std::string aTipoEnvio,
                                         std::string aTipoRetorno) {
  return Consultar(aPedido, aTipoEnvio.empty() ? "cons-env" : aTipoEnvio,
                   aTipoRetorno.empty() ? "cons-ret" : aTipoRetorno,
                   &TkroEventos::ValidarLoteParaConsultaDestinadas, &TkroEventos::ConsultarPorSoap);
}

std::string TkroEventos::DownloadNFeEvento(const std::string& aPedido, std::string aTipoEnvio,
                                           std::string aTipoRetorno) {
  return Consultar(aPedido, aTipoEnvio.empty() ? "down-env" : aTipoEnvio,
                   aTipoRetorno.empty() ? "down-ret" : aTipoRetorno, &TkroEventos::ValidarLoteParaDownloadNFe,
                   &TkroEventos::DownloadNFeSoap);
}

// Checks and logs the batch as given; escaping is applied only to the copy that is posted. The
// answer is unwrapped before logging, so the log and the caller receive the same text. If the post
// throws, the send log remains without an answer log.
std::string TkroEventos::Postar(const std::string& aLote, const std::string& aComando,
                                const std::string& aTipoEnvio, const std::string& aTipoRetorno,
                                const std::string& aId, const std::string& aArquivoRetorno) {
  ValidarLoteParaEnvio(aLote, aComando);
  Log(aLote, aTipoEnvio, aId, FUtils->GetLogFileName(aTipoEnvio, aId));
  std::string resposta = TkroEventosXMLUtils::Eventos_DesenveloparSOAP(EnviarPorSoap(FUtils->Escape(aLote)));
  Log(resposta, aTipoRetorno, aId, aArquivoRetorno);
  return resposta;
}

std::string TkroEventos::EnviarEvento(const std::string& aNumLote, const std::string& aTemplate,
                                      const std::string& aComando, const std::string& aEventos,
                                      std::string aTipoEnvio, std::string aTipoRetorno) {
  ChecarLote(aNumLote);
  if (aTipoEnvio.empty()) aTipoEnvio = "env-lot";
  if (aTipoRetorno.empty()) aTipoRetorno = "rec";
  const std::string lote =
      TkroEventosXMLUtils::RemoveHeaderXml(Format(LoadTemplate(aTemplate), {aNumLote, aEventos}));
  return Postar(lote, aComando, aTipoEnvio, aTipoRetorno, aNumLote, "");
}

std::string TkroEventos::CancelarEvento(const std::string& aNumLote, const std::string& aChave,
                                        const std::string& aEvento, std::string aTipoEnvio,
                                        std::string aTipoRetorno) {
  // Stays outside the try, so an accented batch number keeps its own exception type and message,
  // without the cancellation prefix.
  ChecarLote(aNumLote);
  if (aTipoEnvio.empty()) aTipoEnvio = "caneve-env";
  if (aTipoRetorno.empty()) aTipoRetorno = "caneve-ret";
  try {
    const std::string lote = TkroEventosXMLUtils::RemoveHeaderXml(
        Format(LoadTemplate("evento_enviocancelar.xml"), {aNumLote, aEvento}));
    // The key, not the batch number, identifies the logs here, unlike in EnviarEvento.
    return Postar(lote, "ENVIOCANCEVENTO", aTipoEnvio, aTipoRetorno, aChave, "");
  } catch (const std::exception& e) {
    throw EkroNFeException(std::string("Erro ao cancelar NF-e por evento: ") + e.what(), FDiretorioLogErro);
  }
}

// Rebuilds the recipient's file from two logs. Both log arguments are required, and the answer log
// is tested first, so it is the one reported when both are empty. An empty template name selects
// "envioxml_dest.xml".
std::string TkroEventos::GerarXMLEventoDestinatario(const std::string& aIDEvento,
                                                    const std::string& aLogEvento,
                                                    const std::string& aLogRetEvento,
                                                    const std::string& aSalvarComo,
                                                    const std::string& aNomeTemplate) {
  if (aLogRetEvento.empty()) throw EkroEventoCheckParams("Log de consulta não informado", FDiretorioLogErro);
  if (aLogEvento.empty())
    throw EkroEventoCheckParams("Log de envio do evento não informado", FDiretorioLogErro);
  TkroEventosXmlDestinatario destinatario;
  destinatario.SetTemplate(LoadTemplate(aNomeTemplate.empty() ? "envioxml_dest.xml" : aNomeTemplate));
  destinatario.SetIdEvento(aIDEvento);
  destinatario.SetDiretorioXmlDestinatario(FUtils->ExpandPath(FDiretorioXmlDestinatario));
  destinatario.SetDiretorioLog(FUtils->ExpandPath(FDiretorioLog));
  const std::string envio = TkroEventosXMLLogs::LoadLog(aLogEvento, FDiretorioLog);
  // Checked before it reaches the builder, so a send log that cannot be parsed stops the operation
  // here. The answer log is passed on without this test.
  if (!FUtils->IsValidXml(envio))
    throw EkroEventoRetException("O log de envio do evento está inválido ou não foi possível encontrá-lo",
                                 "");
  destinatario.SetLogEnvio(envio);
  destinatario.SetLogConsRec(TkroEventosXMLLogs::LoadLog(aLogRetEvento, FDiretorioLog));
  destinatario.SetSalvarComo(aSalvarComo);
  return destinatario.GerarXmlDestinatario();
}

}  // namespace kro
