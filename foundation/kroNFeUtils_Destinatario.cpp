// The nfeProc distribution file: the signed note from the send log joined
// with its protocol from the authority's answer.
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Takes the key first and the log name second; the lookups in both logs share it.
const char* const kNaoEncontrada = "NFe Id: %s não encontrada no Log : %s ";

// Decides between the two endings: these statuses give -nfe.xml, the others that have a file give
// -den.xml.
bool Autorizada(const std::string& cStat) { return cStat == "100" || cStat == "150"; }

// The statuses for which note and protocol are joined. The list in GerarXmlDestinatario that sorts
// the protocols of a receipt holds the same values, so both must change together.
bool StatusComArquivo(const std::string& cStat) {
  return cStat == "100" || cStat == "110" || cStat == "150" || cStat == "301" || cStat == "302";
}

// Keys and receipts name files in the recipient folder; whatever an answer or
// a log holds in their place must not reach another path.
void ChecaChave(const std::string& aChave) {
  if (aChave.size() != 44 || !IsDigits(aChave))
    throw EkroChaveNFeException("Chave de NFe inválida: %s. A chave deve ter 44 dígitos.", {aChave}, "");
}

// An empty folder stays empty, so names built on it are relative; a delimiter added to nothing
// would make them start at the root.
std::string Pasta(const std::string& aPasta) {
  return aPasta.empty() ? std::string() : IncludeTrailingPathDelimiter(NativePath(aPasta));
}

}  // namespace

TkroNFeXmlDestinatario::TkroNFeXmlDestinatario() : FUtils(CreateVexaUtils()) {}
TkroNFeXmlDestinatario::~TkroNFeXmlDestinatario() = default;

// Takes a receipt (15 digits) or a key (44 digits) and writes one file for each note it can build.
// The text returned is empty in each case: results go to disk, to the event and to the members.
// Testing for digits first matters because the number becomes a file name in GetTempNameLogEnv.
std::string TkroNFeXmlDestinatario::GerarXmlDestinatario(const std::string& aNumDoc) {
  const bool recibo = aNumDoc.size() == 15, chave = aNumDoc.size() == 44;
  if (!(recibo || chave) || !IsDigits(aNumDoc))
    throw EkroNFeXmlDestinatario(
        "O Número informado: %s não se refere nem a um Recibo e nem a uma Chave de NFe", {aNumDoc}, "");
  fLogEnvio = GetTempNameLogEnv(aNumDoc);
  // Without an index file for this number the send log is unknown, and the call ends quietly with
  // nothing built.
  if (fLogEnvio.empty()) return {};
  const std::string pasta = Pasta(fDiretorioXmlDestinatario);

  if (chave) {
    fChaveNFe = aNumDoc;
    std::string protocolo = TkroNFeXMLLogs::AchaInfProtLogConsNF(aNumDoc, fLogConsChave, fDiretorioLog);
    // This first lookup serves only to choose the ending. The overload without parameters reads
    // fChaveNFe and fSalvarComo, so both must be set before it is called.
    fSalvarComo = pasta + aNumDoc + (Autorizada(LerCStat(protocolo)) ? "-nfe.xml" : "-den.xml");
    GerarXmlDestinatario();
    return {};
  }

  // The answer is read once; its protocols serve every note.
  FProtocolos = TkroNFeXMLLogs::ProtocolosLogRecibo(fLogConsRec, fDiretorioLog);
  TStringList aprovadas, denegadas;
  for (const char* st : {"100", "150", "110", "301", "302"})
    for (const TkroNFeXMLLogs::TProtocolo& p : FProtocolos)
      if (p.CStat == st) (Autorizada(st) ? aprovadas : denegadas).Add(p.Chave);
  // A protocol whose key is no key would name a file elsewhere: it is
  // skipped, and the notes of the others still get theirs.
  FIgnorados.clear();
  // FFalhou is reset for every note, so this flag remembers across both lists that at least one of
  // them failed.
  bool falhou = false;
  auto gerar = [&](const TStringList& chaves, const char* sufixo) {
    for (const std::string& k : chaves) {
      try {
        ChecaChave(k);
      } catch (const EkroChaveNFeException& e) {
        // The message is kept for the caller, and fSalvarComo is not touched, so the bad key never
        // becomes part of a path.
        FIgnorados.push_back(e.Message());
        continue;
      }
      fChaveNFe = k;
      fSalvarComo = pasta + k + sufixo;
      GerarXmlDestinatario();
      falhou = falhou || FFalhou;
    }
  };
  gerar(aprovadas, "-nfe.xml");
  gerar(denegadas, "-den.xml");
  // A note that could not be built needs the receipt's index for a later
  // rebuild; so does everything when nothing was written.
  if ((!aprovadas.Empty() || !denegadas.Empty()) && !falhou && FSalvarLogsEmDisco) DeleteTempFile(aNumDoc);
  return {};
}

// Builds the text for fChaveNFe and, if saving is on, writes it to fSalvarComo. The building step
// may change fSalvarComo and FFalhou, so it has to come before the write. The index named after
// the key is removed only after a success, which leaves a failed note open to another attempt.
std::string TkroNFeXmlDestinatario::GerarXmlDestinatario() {
  FFalhou = false;
  std::string texto = Trim(MontarXmlDestinatario(fChaveNFe));
  if (!texto.empty() && FSalvarLogsEmDisco) {
    SalvarEmArquivo(texto);
    if (!FFalhou) DeleteTempFile(fChaveNFe);
  }
  return texto;
}

// Returns one of three things: the joined file, an empty text when there is no protocol to join,
// or a failure text. FFalhou is what tells the first from the last, as both are handed on to be
// saved.
std::string TkroNFeXmlDestinatario::MontarXmlDestinatario(const std::string& aChave) {
  std::string nota = GetXmlLogEnvio(aChave);
  std::string protocolo = GetXmlInfProtocolo(aChave);
  ChecaChave(aChave);
  // Without its own declaration the protocol takes the namespace of protNFe.
  protocolo =
      StringReplace(Trim(protocolo), std::string(" xmlns=\"") + NFeNamespace + "\"", "", TReplaceFlag::None);
  std::string cStat = LerCStat(protocolo);
  if (protocolo.empty()) return {};
  const std::string erro =
      IncludeTrailingPathDelimiter(NativePath(FUtils->ExpandPath(fDiretorioXmlDestinatario))) + "Erro-" +
      aChave;
  // The digest in the signed note must equal the one the authority reported; otherwise the
  // protocol belongs to another content under the same key and must not be joined to it.
  if (CompareDigValLogsNFe(nota, protocolo)) {
    if (StatusComArquivo(cStat)) return Format(fTemplate, {nota, protocolo});
    FFalhou = true;
    // The failure text moves to the Erro- name, so that it does not end up in a file that looks
    // like a distribution file.
    fSalvarComo = erro;
    return Format("O xml não está autorizado, cstat de retorno: %s ", {cStat});
  }
  FFalhou = true;
  fSalvarComo = erro;
  return Format("O digVal encontrado no Xml de Envio %s difere do digVal de processamento %s ",
                {GetValueTag("DigestValue", nota), GetValueTag("digVal", protocolo)});
}

// A note that is not in the send log ends in an exception, not in an empty text, since there is
// nothing to join the protocol to.
std::string TkroNFeXmlDestinatario::GetXmlLogEnvio(const std::string& aChave) {
  std::string nota = TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(aChave, fLogEnvio, fDiretorioLog);
  if (nota.empty()) throw EkroNFeXmlDestinatario(kNaoEncontrada, {aChave, fLogEnvio}, "");
  return TrataXmlAssinado(nota);
}

// Puts versao straight after Id when it comes later in the tag, and drops what stood between them:
// Id="a" xmlns="b" versao="4.00" becomes Id="a" versao="4.00". Text behind the closing NFe tag is
// dropped too. When versao already comes before Id, or a piece is not found, the text is returned
// unchanged.
std::string TkroNFeXmlDestinatario::TrataXmlAssinado(const std::string& s) {
  const std::size_t id = s.find(" Id=");
  if (id == std::string::npos) return s;
  const std::string cabeca = s.substr(0, id + 1);
  if (cabeca.find("versao=") != std::string::npos) return s;
  // Each attribute runs from its name through its closing quote.
  auto fimAtributo = [&](std::size_t inicio) -> std::size_t {
    std::size_t igual = s.find('=', inicio);
    if (igual == std::string::npos || igual + 1 >= s.size()) return std::string::npos;
    // The search is for the same quote character that opened the value, so single and double
    // quotes both work.
    std::size_t fecha = s.find(s[igual + 1], igual + 2);
    return fecha == std::string::npos ? fecha : fecha + 1;
  };
  const std::size_t fimId = fimAtributo(id + 1);
  const std::size_t versao = s.find("versao=", id);
  // A versao that begins before the closing quote of Id lies inside its value and is no attribute.
  if (fimId == std::string::npos || versao == std::string::npos || versao < fimId) return s;
  const std::size_t fimVersao = fimAtributo(versao);
  const std::size_t fimNFe = s.find("</NFe>", versao);
  if (fimVersao == std::string::npos || fimNFe == std::string::npos) return s;
  // The head already ends with the blank before Id; the 6 is the length of the closing NFe tag,
  // which is kept.
  return cabeca + s.substr(id + 1, fimId - id - 1) + " " + s.substr(versao, fimVersao - versao) +
         s.substr(fimVersao, fimNFe + 6 - fimVersao);
}

// Which log is used depends on fLogConsRec, not on the kind of number asked for: when it is set,
// the receipt answer is searched, otherwise the answer of the key query.
std::string TkroNFeXmlDestinatario::GetXmlInfProtocolo(const std::string& aChave) {
  if (!fLogConsRec.empty()) {
    for (const TkroNFeXMLLogs::TProtocolo& p : FProtocolos)
      if (p.Chave == aChave) return p.InfProt;
    // FProtocolos is filled by the receipt path of GerarXmlDestinatario; a key not found there is
    // looked up in the log itself.
    std::string p = TkroNFeXMLLogs::AchaInfProtLogConsRec(aChave, fLogConsRec, fDiretorioLog);
    if (p.empty()) throw EkroNFeXmlDestinatario(kNaoEncontrada, {aChave, fLogConsRec}, "");
    return p;
  }
  std::string p = TkroNFeXMLLogs::AchaInfProtLogConsNF(aChave, fLogConsChave, fDiretorioLog);
  if (p.empty()) throw EkroNFeXmlDestinatario(kNaoEncontrada, {aChave, fLogConsChave}, "");
  const std::string cStat = LerCStat(p);
  // An empty protocol makes MontarXmlDestinatario return an empty text, so for these statuses no
  // file is written, not even one with a failure text.
  if (!StatusComArquivo(cStat)) return {};
  // The answer of a key query is rebuilt from its values, without attributes.
  std::string r = "<infProt>";
  auto tag = [&](const char* nome) {
    r += std::string("<") + nome + ">" + GetValueTag(nome, p) + "</" + nome + ">";
  };
  for (const char* nome : {"tpAmb", "verAplic", "chNFe", "dhRecbto", "nProt", "digVal", "cStat", "xMotivo"})
    tag(nome);
  // The message pair is optional and is written only when it has a code, while the tags above
  // appear even with an empty value.
  if (!GetValueTag("cMsg", p).empty()) {
    tag("cMsg");
    tag("xMsg");
  }
  r += "</infProt>";
  // A name that is already set is kept; this one is for a build that was started without it.
  if (fSalvarComo.empty())
    fSalvarComo =
        Pasta(fDiretorioXmlDestinatario) + fChaveNFe + (Autorizada(cStat) ? "-nfe.xml" : "-den.xml");
  return r;
}

// The index is a file of name=value lines, named after the receipt or key, whose env-lot entry
// names the send log. The log folder is joined to it as it stands, so fDiretorioLog must already
// end in a delimiter.
std::string TkroNFeXmlDestinatario::GetTempNameLogEnv(const std::string& aNumDoc) {
  const std::string indice = Pasta(fDiretorioXmlDestinatario) + aNumDoc;
  if (!FileExists(indice)) return {};
  TStringList linhas;
  linhas.LoadFromFile(indice);
  return fDiretorioLog + linhas.Values("env-lot");
}

void TkroNFeXmlDestinatario::SalvarEmArquivo(const std::string& aTexto) {
  if (fSalvarComo.empty()) return;
  TStringList linhas;
  linhas.SetText(aTexto);
  // The file is written before the event is raised, so a handler can open it at once.
  WriteFileBytes(NativePath(fSalvarComo), linhas.Text());
  // A failure text is kept beside the files, but it is no distribution file.
  if (!FFalhou) DoOnXmlDestinatario(fSalvarComo);
}

// A missing index is no error, as not every key of a receipt needs to have one of its own.
void TkroNFeXmlDestinatario::DeleteTempFile(const std::string& aName) {
  const std::string indice = Pasta(fDiretorioXmlDestinatario) + aName;
  if (FileExists(indice)) DeleteFile(indice);
}

void TkroNFeXmlDestinatario::DoOnXmlDestinatario(const std::string& aFileName) {
  // The handler is optional; without one the file is still written.
  if (OnXmlDestinatario) OnXmlDestinatario(aFileName);
}

}  // namespace kro
