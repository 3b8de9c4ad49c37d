// Lookups of keys, signed notes and protocols in the request logs.
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Shared by the three lookups that take a key. The exception type differs: AchaInfProtLogConsRec
// raises EkroChaveNFeException, the other two a plain Exception, so callers that catch by type
// must know which one they called.
const char* const kSomenteNumeros = "A Chave deve ser composta apenas por Números";

// A path that names its file on its own: absolute, a drive or a network share.
bool TemUnidade(const std::string& aLog) {
  std::string p = NativePath(aLog);
  // A network share such as "//server/logs" starts with a slash and is accepted here too. Text
  // that starts with "<" fails this test and the drive test below, so XML is not mistaken for a
  // path.
  if (!p.empty() && p[0] == '/') return true;
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

std::string TkroNFeXMLLogs::LoadLog(const std::string& aLog, const std::string& aLogDir) {
  auto utils = CreateVexaUtils();
  if (TemUnidade(aLog)) {
    std::string path = NativePath(aLog);
    // A missing absolute path must stop here: falling through would hand the path itself to the
    // caller as if it were the XML text.
    if (!FileExists(path)) throw EkroNFeLogNotFoundException("Arquivo de Log %s não existe.", {aLog}, "");
    return utils->RemoveBOM(utils->LoadFromFile(path));
  }
  // XML text is never taken for a file name.
  if (!aLog.empty() && aLog.find('<') == std::string::npos) {
    std::string pasta = utils->ExpandPath(aLogDir);
    if (!pasta.empty()) pasta = IncludeTrailingPathDelimiter(NativePath(pasta));
    // Folders inside aLog are dropped, so "sub/env.xml" with the log folder "/logs" is looked up
    // as "/logs/env.xml".
    std::string candidato = pasta + ExtractFileName(NativePath(aLog));
    if (FileExists(candidato)) return utils->RemoveBOM(utils->LoadFromFile(candidato));
  }
  // A relative name whose file was not found also comes back as text. AchaNFeAssinadaLogEnvio then
  // refuses it through IsValidXml, and the other lookups depend on their XPath finding nothing in
  // it.
  return utils->RemoveBOM(aLog);
}

std::string TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(const std::string& aIdNFe, const std::string& aLogEnvLote,
                                                    const std::string& aLogDir) {
  // Catches an Id passed in place of a key. Without this, the "NFe" added further down would
  // double the prefix and the search would quietly find nothing.
  if (!aIdNFe.empty() && aIdNFe[0] == 'N') throw Exception(kSomenteNumeros);
  std::string texto = LoadLog(aLogEnvLote, aLogDir);
  if (texto.empty()) throw EkroNFeCheckParams("Arquivo de Log Vazio", "");
  auto utils = CreateVexaUtils();
  if (!utils->IsValidXml(texto))
    throw EkroNFeCheckParams("Arquivo Log não contém Chave de NFe ou é inválido.", "");
  // The note is the one whose infNFe carries exactly this Id: a key that only
  // appears elsewhere in a note (a reference to another note) must not pick it.
  const std::string id = "NFe" + aIdNFe;
  std::vector<std::string> notas;
  if (!utils->XPathSelectNodeList(texto, ".//vlx:NFe", notas, NFeXPathNamespace, false)) return {};
  // Each selected note is queried as a document of its own, which is why the path below starts at
  // the root with /vlx:NFe. The last argument asks for the value of the attribute, where the list
  // above asked for the XML of the nodes.
  for (const std::string& nota : notas) {
    std::string idNota;
    if (utils->XPathSelectSingleNode(nota, "/vlx:NFe/vlx:infNFe/@Id", idNota, NFeXPathNamespace, true) &&
        idNota == id)
      return nota;
  }
  return {};
}

// An answer may hold protocols of other notes, and a rejection's text may
// mention this key.
std::string TkroNFeXMLLogs::InfProtDaChave(const std::string& aTexto, const std::string& aChave) {
  std::vector<std::string> protocolos;
  auto utils = CreateVexaUtils();
  // An empty key is refused before the search, since a protocol with a blank chNFe would otherwise
  // compare equal to it after trimming.
  if (aChave.empty() ||
      !utils->XPathSelectNodeList(aTexto, ".//vlx:infProt", protocolos, NFeXPathNamespace, false))
    return {};
  for (const std::string& p : protocolos) {
    std::string chave;
    if (utils->XPathSelectSingleNode(p, "/vlx:infProt/vlx:chNFe", chave, NFeXPathNamespace, true) &&
        Trim(chave) == aChave)
      return p;
  }
  return {};
}

std::string TkroNFeXMLLogs::AchaInfProtLogConsRec(const std::string& aIdNFe,
                                                  const std::string& aLogConsRecibo,
                                                  const std::string& aLogDir) {
  if (!aIdNFe.empty() && aIdNFe[0] == 'N') throw EkroChaveNFeException(kSomenteNumeros, "");
  return InfProtDaChave(LoadLog(aLogConsRecibo, aLogDir), aIdNFe);
}

std::string TkroNFeXMLLogs::AchaInfProtLogConsNF(const std::string& aIdNFe, const std::string& aLogConsNF,
                                                 const std::string& aLogDir) {
  if (!aIdNFe.empty() && aIdNFe[0] == 'N') throw Exception(kSomenteNumeros);
  return InfProtDaChave(LoadLog(aLogConsNF, aLogDir), aIdNFe);
}

void TkroNFeXMLLogs::ListaChavesLogRecibo(const std::string& aLogConsRecibo, int cStat, TStringList* aListOut,
                                          const std::string& aLogDir) {
  // Both arguments are checked before the log is read, so a wrong call fails without touching the
  // disk and leaves the list unchanged.
  if (cStat <= 0) throw EkroNFeCheckParams("O cStat deve ser informado.", "");
  if (!aListOut) throw EkroNFeCheckParams("Lista não foi instanciada.", "");
  for (const TProtocolo& p : ProtocolosLogRecibo(aLogConsRecibo, aLogDir)) {
    // Statuses are compared as numbers, so a cStat that is empty or does not convert is skipped
    // instead of raising an exception.
    auto status = TryStrToInt64(p.CStat);
    if (status && *status == cStat) aListOut->Add(p.Chave);
  }
}

std::vector<TkroNFeXMLLogs::TProtocolo> TkroNFeXMLLogs::ProtocolosLogRecibo(const std::string& aLogConsRecibo,
                                                                            const std::string& aLogDir) {
  std::vector<std::string> nos;
  auto utils = CreateVexaUtils();
  if (!utils->XPathSelectNodeList(LoadLog(aLogConsRecibo, aLogDir), ".//vlx:protNFe/vlx:infProt", nos,
                                  NFeXPathNamespace, false))
    return {};
  std::vector<TProtocolo> protocolos;
  for (std::string& no : nos) {
    TProtocolo p;
    p.Chave = Trim(utils->GetValueTag("chNFe", no, "", 0));
    p.CStat = Trim(utils->GetValueTag("cStat", no, "", 0));
    // Must come after both GetValueTag calls, because the move empties the text they read.
    p.InfProt = std::move(no);
    protocolos.push_back(std::move(p));
  }
  return protocolos;
}

void TkroNFeXMLLogs::ListaChavesLogEnv(const std::string& aLogEnv, TStringList* aListOut,
                                       const std::string& aLogDir) {
  if (!aListOut) throw EkroNFeCheckParams("Lista não foi instanciada.", "");
  std::string texto = LoadLog(aLogEnv, aLogDir);
  std::vector<std::string> notas;
  if (!CreateVexaUtils()->XPathSelectNodeList(texto, ".//vlx:infNFe", notas, NFeXPathNamespace, false))
    return;
  // The false argument drops the "NFe" prefix, leaving the bare key. A note without an Id adds an
  // empty entry, so the number of entries added equals the number of infNFe elements found.
  for (const std::string& nota : notas) aListOut->Add(TkroNFeXmlUtils::getIDNotaXPath(nota, false));
}

}  // namespace kro
