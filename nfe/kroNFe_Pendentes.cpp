#include <filesystem>

#include "danfe/kroNFeDanfe.h"
#include "datasets/kroNFeConverter.h"
#include "foundation/kroNFeException.h"
#include "nfe/kroNFe_Internal.h"

namespace kro::internal {

namespace {

class TDanfePendente final : public TkroNFeDanfe {
 public:
  TVersaoManual Versao() const override { return FVersao; }
  void SetVersao(TVersaoManual aVersao) override { FVersao = aVersao; }
  std::string DiretorioLogErro() const override { return FDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aFolder) override { FDiretorioLogErro = aFolder; }
  void SetParams(const std::string& aParams) override { FParams = aParams; }
  void SetXML(const std::string& aXml) override { FXml = aXml; }
  void Imprimir() override { Recusar(); }
  void Visualizar() override { Recusar(); }
  void Editar() override { Recusar(); }
  void Exportar() override { Recusar(); }

 private:
  [[noreturn]] void Recusar() {
    throw EkroNFeReportException("Impressão do DANFE não disponível nesta instalação.", FDiretorioLogErro);
  }
  TVersaoManual FVersao = TVersaoManual::vm60;
  std::string FDiretorioLogErro, FParams, FXml;
};

class TConversorPendente final : public TkroNFeConverter {
 public:
  std::string DiretorioTemplates() const override { return FDiretorioTemplates; }
  void SetDiretorioTemplates(const std::string& aFolder) override {
    FDiretorioTemplates = aFolder.empty() ? aFolder : IncludeTrailingPathDelimiter(aFolder);
  }
  std::string ConvertToXml(const std::string&, const std::string&, TLayoutConvKind, TVersaoEsquema,
                           bool) override {
    Recusar();
  }
  std::unique_ptr<TkroNFeDataSets> ConvertXmlToDataSet(const std::string&, const std::string&, TVersaoEsquema,
                                                       bool) override {
    Recusar();
  }

 private:
  [[noreturn]] void Recusar() {
    throw EkroNFeConversaoXMLException("Conversão de lotes não disponível nesta instalação.", "");
  }
  std::string FDiretorioTemplates;
};

}  // namespace

std::unique_ptr<TkroNFeDanfe> CriarDanfePendente() { return std::make_unique<TDanfePendente>(); }

std::unique_ptr<TkroNFeConverter> CriarConversorPendente() { return std::make_unique<TConversorPendente>(); }

bool CriarPasta(const std::string& aPasta) {
  std::error_code ec;
  std::filesystem::create_directory(NativePath(aPasta), ec);
  return DirectoryExists(aPasta);
}

}  // namespace kro::internal
