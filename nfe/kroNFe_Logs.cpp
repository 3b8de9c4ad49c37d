// The settings snapshot, the request logs and the index files of sent batches.
#include <fnmatch.h>

#include <filesystem>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// A null result tells ListarLogs to use the caller's own mask. Some masks overlap, because the
// star also takes in a longer kind: "1-ped-can.xml" matches both "*-ped-can.xml" and "*-can.xml".
const char* MascaraDoFiltro(TLogFilter aFilter) {
  switch (aFilter) {
    case TLogFilter::lfXml:
      return "*.xml";
    case TLogFilter::lfNFe:
      return "*-nfe.xml";
    case TLogFilter::lfEnvLot:
      return "*-env-lot.xml";
    case TLogFilter::lfRec:
      return "*-rec.xml";
    case TLogFilter::lfPedRec:
      return "*-ped-rec.xml";
    case TLogFilter::lfProRec:
      return "*-pro-rec.xml";
    case TLogFilter::lfDen:
      return "*-den.xml";
    case TLogFilter::lfPedCan:
      return "*-ped-can.xml";
    case TLogFilter::lfCan:
      return "*-can.xml";
    case TLogFilter::lfPedInu:
      return "*-ped-inu.xml";
    case TLogFilter::lfInu:
      return "*-inu.xml";
    case TLogFilter::lfPedSit:
      return "*-ped-sit.xml";
    case TLogFilter::lfSit:
      return "*-sit.xml";
    case TLogFilter::lfPedSta:
      return "*-ped-sta.xml";
    case TLogFilter::lfSta:
      return "*-sta.xml";
    case TLogFilter::lfCustom:
      return nullptr;
  }
  // Reached by a value that no case lists; it is treated like lfXml.
  return "*.xml";
}

// The log folder, expanded and created; empty when it cannot be had.
std::string PastaDeLog(const std::string& aPasta) {
  if (Trim(aPasta).empty()) return {};
  if (!DirectoryExists(aPasta)) ForceDirectories(aPasta);
  // The folder is tested again after the attempt to create it, and that test decides the result.
  // The trailing delimiter lets callers append a file name directly.
  return DirectoryExists(aPasta) ? IncludeTrailingPathDelimiter(aPasta) : std::string();
}

}  // namespace

// Copies the current properties into the shared NFeData() record. A property changed afterwards
// shows up there only after the next call, which is why methods that read the record call this
// first.
void TkroNFe::UpdateNFeData() {
  TNFeData& d = NFeData();
  d.ArquivoServidoresHom = ArquivoServidoresHom();
  d.ArquivoServidoresProd = ArquivoServidoresProd();
  // This refers to a field of the record itself, so the two server paths must be assigned before
  // it is used. If the chosen path is empty or its file is absent, ServersIni keeps its earlier
  // value.
  const std::string& atual =
      Ambiente() == TAmbienteKind::akProducao ? d.ArquivoServidoresProd : d.ArquivoServidoresHom;
  if (!atual.empty() && FileExists(atual)) d.ServersIni = GetServersIni();
  d.Ambiente = Ambiente();
  d.AmbienteStr = GetTipoAmbiente(Ambiente());
  d.DiretorioLog = DiretorioLog();
  d.ValidarEsquemaAntesEnvio = ValidarEsquemaAntesEnvio();
  d.IgnoreInvalidCertificates = IgnoreInvalidCertificates();
  d.TimeOut = TimeOut();
  d.DiretorioEsquemas = DiretorioEsquemas();
  d.DiretorioTemplates = DiretorioTemplates();
  d.NomeCeritificado = NomeCertificado().Text();
  d.VersaoManual = VersaoManual();
  d.LocalCode = GetLocalCode();
  d.UF = UF();
  d.CNPJ = CNPJ();
  d.ModoOperacao = ModoOperacao();
}

// Writing to disk depends on FSalvarLogsEmDisco, but DoOnLogContent is called in both cases, so a
// host can receive logs without any folder. With disk logs on, an unusable folder throws before
// either hook is called.
void TkroCustomNFe::Log(const std::string& aContent, const std::string& aKind, const std::string& aId,
                        const std::string& aFileName) {
  std::string nome = aFileName.empty() ? GetVexaUtils()->GetLogFileName(aKind, aId) : aFileName;
  if (FSalvarLogsEmDisco) {
    std::string texto = ExpandPath(DiretorioLog());
    std::string pasta = PastaDeLog(texto);
    if (pasta.empty())
      throw EkroLogException("Diretório de log não pode ser criado ou está vazio: %s", {texto},
                             DiretorioLogErro());
    // The file receives the text as the line list gives it back, while DoOnLogContent below gets
    // aContent unchanged. DoOnLog comes after the write, so the path it passes on has already been
    // written.
    TStringList linhas;
    linhas.SetText(aContent);
    WriteFileBytes(pasta + nome, linhas.Text());
    DoOnLog(aKind, aId, pasta + nome);
  }
  DoOnLogContent(aKind, aId, nome, aContent);
}

// Fills the caller's list with folder and name together, in whatever order the directory yields
// them. The log folder is created if absent, even though this only lists.
void TkroNFe::ListarLogs(TStringList* aList, TLogFilter aFilter, const std::string& aCustomFilter) {
  ExecutarPadraoC("ListarLogs", [&] {
    if (!aList) throw EkroNFeCheckParams("Parâmetro aList não foi instanciado (nil).", DiretorioLogErro());
    std::string texto = ExpandPath(DiretorioLog());
    std::string pasta = PastaDeLog(texto);
    if (pasta.empty())
      throw EkroNFeLogException("Diretório de log não pode ser criado ou está vazio: %s", {texto},
                                DiretorioLogErro());
    const char* filtro = MascaraDoFiltro(aFilter);
    std::string mascara = filtro ? filtro : aCustomFilter;
    // A custom text narrows a fixed filter: lfCan with "123" gives "*123*-can.xml". With lfCustom
    // the text is the whole mask, so an empty one matches no file.
    if (aFilter != TLogFilter::lfCustom && !Trim(aCustomFilter).empty())
      mascara = Format("*%s%s", {aCustomFilter, mascara});
    // Cleared only after the checks, so a call that throws on them leaves the list's contents as
    // they were.
    aList->Clear();
    // Names are matched one by one inside the log folder, so a mask cannot
    // reach another folder.
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty list, not an
    // exception.
    for (const auto& entrada : std::filesystem::directory_iterator(pasta, ec)) {
      std::string nome = entrada.path().filename().string();
      if (fnmatch(mascara.c_str(), nome.c_str(), FNM_CASEFOLD) == 0) aList->Add(pasta + nome);
    }
  });
}

// The path is converted and expanded before the existence test, so the error message shows the
// location that was really looked up.
std::string TkroNFe::LerLog(const std::string& aPathArquivoLog) {
  return ExecutarPadraoC("LerLog", [&] {
    UpdateNFeData();
    std::string path = ExpandPath(NativePath(aPathArquivoLog));
    if (!FileExists(path))
      throw EkroNFeCheckParams("Arquivo de log %s não encontrado.", {path}, DiretorioLogErro());
    return GetVexaUtils()->LoadFromFile(path);
  });
}

void TkroNFe::SaveFileTemporario(const std::string& aNome, const std::string& aLog) {
  // The name comes from the authority's answer (receipt) or from the batch
  // (key): it must name a file in the recipient folder and nothing else.
  if (aNome.empty() || aNome == "." || aNome == ".." || aNome.find_first_of("/\\") != std::string::npos)
    throw EkroNFeIndexException("Nome inválido para o arquivo de índice: %s", {aNome}, DiretorioLogErro());
  GetVexaUtils()->SaveToFile("env-lot=" + aLog, DiretorioXmlDestinatario() + aNome);
}

// Reads the batch log back from disk, so that log must already have been written under the name
// aLog. Each note found gets its own index file, all pointing to the same batch; a refused name
// throws and ends the loop, leaving later notes without one.
void TkroNFe::SaveFileChavesTemporario(const std::string& aLog) {
  if (!SalvarLogsEmDisco()) return;
  IkroVexaUtils* utils = GetVexaUtils();
  std::string conteudo = utils->LoadFromFile(IncludeTrailingPathDelimiter(ExpandPath(DiretorioLog())) + aLog);
  std::vector<std::string> ids;
  utils->XPathSelectNodeList(conteudo, ".//vlx:infNFe/@Id", ids, NFeXPathNamespace, true);
  // Drops the three-character prefix of the Id, so "NFe3524..." gives a file named "3524...". An
  // Id of three characters or fewer is kept whole, as cutting it would leave an empty name.
  for (const std::string& id : ids) SaveFileTemporario(id.size() > 3 ? id.substr(3) : id, aLog);
}

}  // namespace kro
