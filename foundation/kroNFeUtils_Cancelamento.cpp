// Distribution files of a cancellation (procCancNFe, procEventoNFe 110111)
// and of a recipient's manifestation (procEventoNFe 2102x0).
#include <filesystem>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

const char* const kSomenteNumeros = "A Chave deve ser composta apenas por Números";
const char* const kIdNaoConfere = "ID informado não confere com a chave do log de pedido de cancelamento.";
const char* const kChaveNaoConfere =
    "A chave do log de pedido de cancelamento não confere com a chave do log de retorno de cancelamento.";
const char* const kNaoHomologado = "Não se trata de cancelamento de NF-e homologado.";
const char* const kPedCancInvalido = "O conteúdo do Log de pedido de Cancelamento é inválido.";
const char* const kRetCancInvalido = "O conteúdo do Log de Retorno de Cancelamento é inválido.";
const char* const kSemTemplate = "O arquivo de template não foi configurado.";
// Matched by local name, so the element is found whatever its namespace or prefix.
const char* const kRetEvento = "//*[local-name()='retEvento']";

// Both texts join one document: no declarations, no CR LF line breaks.
std::string Limpa(std::string s) {
  // Only these exact spellings are taken out, each at its first occurrence. A declaration left
  // inside the joined document would make it ill-formed, since XML allows one only at the very
  // start.
  for (const char* decl : {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"})
    s = StringReplace(s, decl, "", TReplaceFlag::None);
  return StringReplace(s, "\r\n", "");
}

// aId (with or without "ID") when it is the Id of the request's element
// aXPath; empty otherwise. The whole Id must match: a part of it (or an empty
// one) would accept any request.
template <class E>
std::string AchaId(IkroVexaUtils& aUtils, const std::string& aIdNFe, const std::string& aPedido,
                   const std::string& aXPath) {
  // The caller gives bare digits, or "ID" and digits; an Id in the "NFe..." form of a note is
  // refused. The test for empty protects the access to the first character. E is the exception
  // type of the calling class.
  if (!aIdNFe.empty() && aIdNFe[0] == 'N') throw E(kSomenteNumeros, "");
  std::string idPedido;
  // A request without the element or its Id gives an empty result, which ChecaIdEChave turns into
  // the error.
  if (!aUtils.XPathSelectSingleNode(aPedido, aXPath + "/@Id", idPedido, NFeXPathNamespace, true)) return {};
  // Brings both accepted forms to the one written in the request, so "110111..." becomes
  // "ID110111..." before the comparison.
  std::string id = aIdNFe.find("ID") == std::string::npos ? "ID" + aIdNFe : aIdNFe;
  return SameText(Trim(idPedido), id) ? id : std::string();
}

template <class E>
void ChecaIdEChave(const std::string& aId, const std::string& aPedido, const std::string& aRetorno) {
  // An empty aId is how AchaId reports a mismatch, so this is checked before the keys are
  // compared.
  if (aId.empty()) throw E(kIdNaoConfere, "");
  // Request and answer must name the same note; each side gives its first chNFe.
  if (GetValueTag("chNFe", aPedido) != GetValueTag("chNFe", aRetorno)) throw E(kChaveNaoConfere, "");
}

std::string StatusRetEvento(IkroVexaUtils& aUtils, const std::string& aLog) {
  std::string cStat;
  // Looks only below retEvento, so a cStat of the answer around it is not mistaken for the status
  // of the event. Without one the result is empty, which no caller accepts as a status.
  if (!aUtils.XPathSelectSingleNode(aLog, std::string(kRetEvento) + "//*[local-name()='cStat']", cStat, "",
                                    true))
    return {};
  return cStat;
}

std::string RetEvento(IkroVexaUtils& aUtils, const std::string& aLog) {
  std::string ret;
  // A missing element raises the exception of event answers here, not the one of the calling
  // class.
  if (!aUtils.XPathSelectSingleNode(aLog, kRetEvento, ret, "", false))
    throw EkroEventoRetException("Não foi possível encontrar a tag RetEvento do XML.", "");
  return ret;
}

}  // namespace

// ---- procCancNFe ----------------------------------------------------------------

void TkroNFeXmlCancelamentoDestinatario::SetLogPedCanc(const std::string& a) {
  // The check comes before the assignment, so a refused text leaves the previous log in place.
  if (a.find("infCanc") == std::string::npos) throw EkroNFeNotaCanceladaDestinatario(kPedCancInvalido, "");
  fLogPedCanc = a;
}

void TkroNFeXmlCancelamentoDestinatario::SetLogRetCanc(const std::string& a) {
  if (a.find("retCancNFe") == std::string::npos) throw EkroNFeNotaCanceladaDestinatario(kRetCancInvalido, "");
  fLogRetCanc = a;
}

std::string TkroNFeXmlCancelamentoDestinatario::AchaIdLogPedCanc() {
  // This class keeps no utilities object, unlike the two event classes below, and makes one for
  // each call.
  auto utils = CreateVexaUtils();
  return AchaId<EkroNFeNotaCanceladaDestinatario>(*utils, fIdNFe, fLogPedCanc, ".//vlx:infCanc");
}

std::string TkroNFeXmlCancelamentoDestinatario::GerarXmlCancelamentoDestinatario() {
  // The checks run on the logs as they were set, and in this order: Id, key, then status. The
  // first that fails decides the exception the caller sees.
  ChecaIdEChave<EkroNFeNotaCanceladaDestinatario>(AchaIdLogPedCanc(), fLogPedCanc, fLogRetCanc);
  const std::string cStat = LerCStat(fLogRetCanc);
  // Only these two statuses count as a homologated cancellation; an empty one, from an answer
  // without cStat, is refused as well.
  if (cStat != "101" && cStat != "151") throw EkroNFeNotaCanceladaDestinatario(kNaoHomologado, "");
  // Cleaning goes through the setters, so the cleaned text must pass the same check again. The
  // object then holds the cleaned logs in place of those it was given.
  SetLogPedCanc(Limpa(fLogPedCanc));
  SetLogRetCanc(Limpa(fLogRetCanc));
  return MontarXmlCancelamentoDestinatario();
}

std::string TkroNFeXmlCancelamentoDestinatario::MontarXmlCancelamentoDestinatario() {
  // The template is looked at last, so a missing one shows only after the logs have passed their
  // checks.
  if (fTemplate.empty()) throw EkroNFeNotaCanceladaDestinatario(kSemTemplate, "");
  // The request goes into the first placeholder of the template and the answer into the second.
  return Format(fTemplate, {fLogPedCanc, fLogRetCanc});
}

// ---- procEventoNFe of a cancellation ------------------------------------------------

TkroNFeEventoXmlCancelamentoDestinatario::TkroNFeEventoXmlCancelamentoDestinatario()
    : FUtils(CreateVexaUtils()) {}
TkroNFeEventoXmlCancelamentoDestinatario::~TkroNFeEventoXmlCancelamentoDestinatario() = default;

void TkroNFeEventoXmlCancelamentoDestinatario::SetLogPedCanc(const std::string& a) {
  // The text is lowered before the search, so the letter case of tpEvento does not matter. The
  // code must fill the element exactly: blanks around it, or another event kind, make the request
  // invalid.
  if (a.find("infEvento") == std::string::npos ||
      LowerCase(a).find("<tpevento>110111</tpevento>") == std::string::npos)
    throw EkroNFeNotaCanceladaDestinatario(kPedCancInvalido, "");
  fLogPedCanc = a;
}

void TkroNFeEventoXmlCancelamentoDestinatario::SetLogRetCanc(const std::string& a) {
  if (a.find("retEvento") == std::string::npos) throw EkroNFeNotaCanceladaDestinatario(kRetCancInvalido, "");
  fLogRetCanc = a;
}

std::string TkroNFeEventoXmlCancelamentoDestinatario::GetStatus(const std::string& aLog) {
  return StatusRetEvento(*FUtils, aLog);
}

std::string TkroNFeEventoXmlCancelamentoDestinatario::AchaIdLogPedCanc() {
  // The Id of an event sits on infEvento and covers more than the key, so fIdNFe has to hold the
  // whole event Id here.
  return AchaId<EkroNFeNotaCanceladaDestinatario>(*FUtils, fIdNFe, fLogPedCanc, ".//vlx:infEvento");
}

std::string TkroNFeEventoXmlCancelamentoDestinatario::GerarXmlCancelamentoDestinatario() {
  ChecaIdEChave<EkroNFeNotaCanceladaDestinatario>(AchaIdLogPedCanc(), fLogPedCanc, fLogRetCanc);
  const std::string cStat = GetStatus(fLogRetCanc);
  // The statuses accepted for an event differ from the 101 and 151 of the older cancellation, and
  // are read from within retEvento.
  if (cStat != "135" && cStat != "155") throw EkroNFeNotaCanceladaDestinatario(kNaoHomologado, "");
  SetLogPedCanc(Limpa(fLogPedCanc));
  // Only the retEvento element goes into the distribution file, without the answer that surrounds
  // it. It is taken out after the status and key checks, which used the full answer.
  SetLogRetCanc(Limpa(RetEvento(*FUtils, fLogRetCanc)));
  return MontarXmlCancelamentoDestinatario();
}

std::string TkroNFeEventoXmlCancelamentoDestinatario::MontarXmlCancelamentoDestinatario() {
  if (fTemplate.empty()) throw EkroNFeNotaCanceladaDestinatario(kSemTemplate, "");
  return Format(fTemplate, {fLogPedCanc, fLogRetCanc});
}

// ---- procEventoNFe of a manifestation -----------------------------------------------

TkroNFeEventoXmlManifestacaoDestinatario::TkroNFeEventoXmlManifestacaoDestinatario()
    : FUtils(CreateVexaUtils()) {}
TkroNFeEventoXmlManifestacaoDestinatario::~TkroNFeEventoXmlManifestacaoDestinatario() = default;

void TkroNFeEventoXmlManifestacaoDestinatario::SetLogPedMan(const std::string& a) {
  // Compares with fTipoEvento, so the event kind has to be set before the request. ContainsText
  // ignores letter case, which is why the tag can be written in lower case here.
  if (!ContainsText(a, "infEvento") || !ContainsText(a, "<tpevento>" + fTipoEvento + "</tpevento>"))
    throw EkroNFeEnviarManifestacaoDestinatario("O conteúdo do Log de pedido de Manifestação é inválido.",
                                                "");
  fLogPedMan = a;
}

void TkroNFeEventoXmlManifestacaoDestinatario::SetLogRetMan(const std::string& a) {
  if (!ContainsText(a, "retEvento"))
    throw EkroNFeEnviarManifestacaoDestinatario("O conteúdo do Log de Retorno de Manifestação é inválido.",
                                                "");
  fLogRetMan = a;
}

std::string TkroNFeEventoXmlManifestacaoDestinatario::GetStatus(const std::string& aLog) {
  return StatusRetEvento(*FUtils, aLog);
}

std::string TkroNFeEventoXmlManifestacaoDestinatario::AchaIdLogPedMan() {
  // Shares the Id check with the cancellations, but errors carry the exception type of the
  // manifestation.
  return AchaId<EkroNFeEnviarManifestacaoDestinatario>(*FUtils, fIdNFe, fLogPedMan, ".//vlx:infEvento");
}

std::string TkroNFeEventoXmlManifestacaoDestinatario::GerarXmlManifestacaoDestinatario() {
  ChecaIdEChave<EkroNFeEnviarManifestacaoDestinatario>(AchaIdLogPedMan(), fLogPedMan, fLogRetMan);
  const std::string cStat = GetStatus(fLogRetMan);
  // 136 is accepted here but not for a cancellation, and 155 the other way round, so the two lists
  // must not be merged.
  if (cStat != "135" && cStat != "136")
    throw EkroNFeEnviarManifestacaoDestinatario("Não se trata de um manifesto de destinatário.", "");
  // The setter checks the event kind again, so fTipoEvento must still be the one the request was
  // set with.
  SetLogPedMan(Limpa(fLogPedMan));
  SetLogRetMan(Limpa(RetEvento(*FUtils, fLogRetMan)));
  return MontarXmlManifestacaoDestinatario();
}

std::string TkroNFeEventoXmlManifestacaoDestinatario::MontarXmlManifestacaoDestinatario() {
  // Reached only when the Id, key and status checks have passed, as in the cancellation classes.
  if (fTemplate.empty()) throw EkroNFeEnviarManifestacaoDestinatario(kSemTemplate, "");
  return Format(fTemplate, {fLogPedMan, fLogRetMan});
}

// ---- the unit function --------------------------------------------------------------

std::string GerarXMLCancelamentoDestinatario(const std::string& aChave, const std::string& aLogPedCanc,
                                             const std::string& aLogRetCanc, const std::string& aDiretorioLog,
                                             const std::string& aDiretorioTemplates, const std::string& aUF,
                                             const std::string& /*aDiretorioXmlDestinatario*/,
                                             const std::string& aSalvarComo, TVersaoManual aVersaoManual) {
  auto utils = CreateVexaUtils();
  auto conteudo = [&](const std::string& aLog) {
    if (aLog.empty())
      throw EkroNFeNotaCanceladaDestinatario("O log de pedido de cancelamento não pode ser vazio.", "");
    std::string c = aLog;
    // A log may be given as XML text or as a file name. Text with a "<" is taken as content and
    // not tried as a path; a name that matches no file stays as it is and goes on to the XML
    // check.
    if (aLog.find('<') == std::string::npos && FileExists(NativePath(aLog)))
      c = utils->LoadFromFile(NativePath(aLog));
    // Done before the validity check, so that a mark at the start of a saved file does not matter
    // there.
    c = utils->RemoveBOM(c);
    if (!utils->IsValidXml(c))
      throw EkroNFeNotaCanceladaDestinatario("O log de pedido de cancelamento deve ser um Xml válido.", "");
    return c;
  };
  // Both logs are loaded and checked before a template is read or a file written.
  const std::string pedido = conteudo(aLogPedCanc);
  const std::string retorno = conteudo(aLogRetCanc);

  auto carregaTemplate = [&](const std::string& aNome) {
    // The folder is joined by plain concatenation, so aDiretorioTemplates must end in a separator:
    // "templates/" with "SP" gives "templates/SP/".
    return TkroNFeTemplates::Carregar(aVersaoManual, aUF, aDiretorioTemplates + aUF + PathDelim, aNome,
                                      *utils, "");
  };

  std::string evento;
  std::string resultado;
  // An evento element in the request decides the format: with it the event classes and statuses
  // apply, without it the older cancellation.
  if (utils->XPathSelectSingleNode(TkroNFeXMLLogs::LoadLog(pedido, aDiretorioLog),
                                   "//*[local-name()='evento']", evento, "", false)) {
    TkroNFeEventoXmlCancelamentoDestinatario b;
    // Passes on the evento element alone, so an envelope around it does not reach the distribution
    // file.
    b.SetLogPedCanc(evento);
    b.SetLogRetCanc(TkroNFeXMLLogs::LoadLog(retorno, aDiretorioLog));
    b.SetTemplate(carregaTemplate("eventoxml_dest.xml"));
    // AchaId puts "ID" in front, so with a 44-digit key the request must carry "ID" and 6 + 44 + 2
    // = 52 digits.
    b.SetIdNFe("110111" + aChave + "01");
    resultado = b.GerarXmlCancelamentoDestinatario();
  } else {
    TkroNFeXmlCancelamentoDestinatario b;
    b.SetLogPedCanc(TkroNFeXMLLogs::LoadLog(pedido, aDiretorioLog));
    b.SetLogRetCanc(TkroNFeXMLLogs::LoadLog(retorno, aDiretorioLog));
    b.SetTemplate(carregaTemplate("cancxml_dest.xml"));
    // Here the Id is the key alone behind "ID", so aChave must be bare digits: a leading "N"
    // raises an exception.
    b.SetIdNFe(aChave);
    resultado = b.GerarXmlCancelamentoDestinatario();
  }

  // Saving is optional; the document is returned either way.
  if (!aSalvarComo.empty()) {
    const std::string path = NativePath(utils->ExpandPath(aSalvarComo));
    const std::string pasta = ExtractFilePath(path);
    std::error_code ec;
    // Creates only the last folder of the path: for "a/b/c.xml" the folder "a" must already exist.
    // The error_code form reports a failure through ec instead of throwing.
    if (!pasta.empty() && !DirectoryExists(pasta)) std::filesystem::create_directory(pasta, ec);
    utils->SaveToFile(resultado, path);
  }
  return resultado;
}

}  // namespace kro
