// Auditing of a note by the Ostrel add-on.
#include <filesystem>

#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFeArdentixAdapter.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// Prepares the component, makes sure the rules folder exists, then validates the note and returns
// the raw result. Sizes and folders already set on the component are kept, while stage, product
// code, server, response type, language and rule display are overwritten on each call. The last
// parameter is ignored.
std::string TkroNFe::AuditarXml(const std::string& aXml, const std::string& aDelimitador,
                                const std::string& aServidor, bool aExibirRegra, bool aExibirHtml,
                                const std::string&) {
  SendTelemetryPing("AuditarXml");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    std::string esquemas = DiretorioEsquemas();
    // Works on a local copy, so the DiretorioEsquemas property keeps its version part; the
    // templates path is treated likewise.
    RemoveVersaoManualDoPath(esquemas);
    std::string templates = DiretorioTemplates();
    RemoveVersaoManualDoPath(templates);
    templates = IncludeTrailingPathDelimiter(templates);
    TMemIniFile config(templates + NativePath("Ostrel\\OstrelConfig.ini"));
    // Must come before the pointer is dereferenced on the next line.
    ChecarComponenteOstrel();
    TkroArdentixX& ostrel = *ComponenteOstrel();
    // Zero counts as not set; the size then comes from the configuration file, or is 500 if the
    // key is absent.
    if (ostrel.HeigthHtml() == 0)
      ostrel.SetHeigthHtml(StrToInt(config.ReadString("OSTREL", "HeightHtml", "500")));
    if (ostrel.WidthHtml() == 0)
      ostrel.SetWidthHtml(StrToInt(config.ReadString("OSTREL", "WidthHtml", "500")));
    ostrel.SetEstagio(ardentix::TEstagio::esProducao);
    ostrel.SetCodigoProduto(1);
    ostrel.SetServidor(aServidor);
    ostrel.SetTipoResposta(ardentix::TResposta::trJSON);
    ostrel.SetLinguagemResposta(ardentix::TLinguagem::tlJavaScript);
    ostrel.SetExibirRegrasValidacao(aExibirRegra);
    if (ostrel.DiretorioEsquemas().empty()) ostrel.SetDiretorioEsquemas(esquemas);
    if (ostrel.DiretorioTemplates().empty()) ostrel.SetDiretorioTemplates(templates);
    if (ostrel.DiretorioRegras().empty())
      ostrel.SetDiretorioRegras(templates + NativePath("Ostrel\\Regras\\"));
    if (ostrel.DiretorioLogErro().empty()) ostrel.SetDiretorioLogErro(DiretorioLogErro());
    // Read back from the component because the host may have chosen a folder other than the
    // default.
    const std::string regras = ostrel.DiretorioRegras();
    std::error_code erro;
    // One level only: a rules folder under a missing parent is a mistake.
    if (!DirectoryExists(regras) && !std::filesystem::create_directory(NativePath(regras), erro))
      throw EkroNFeException("Diretório para regras não encontrado. %s", {regras}, DiretorioLogErro());
    std::string resultado = ostrel.ValidarXml(aXml, aDelimitador);
    // The count is stored before ShowHtml runs, so it is already available while the result is
    // displayed.
    ostrel.SetTotalRejeicao(std::to_string(ContarRejeicoes(resultado)));
    if (aExibirHtml) ostrel.ShowHtml(resultado);
    return resultado;
  } catch (const std::exception& e) {
    // Reports the failure and rethrows the same exception, so the caller still sees its original
    // type.
    SendTelemetryException("AuditarXML", ClassNameOf(e), e.what());
    throw;
  }
}

}  // namespace kro
