/*
 * Provides a DANFE object that stores its settings but cannot print, and a helper that creates
 * folders. The caller of CriarDanfePendente owns the object; printing, viewing, editing and
 * exporting all end in one exception, which carries the error log folder set beforehand.
 */
#include <filesystem>

#include "danfe/kroNFeDanfe.h"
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

}  // namespace

std::unique_ptr<TkroNFeDanfe> CriarDanfePendente() { return std::make_unique<TDanfePendente>(); }

bool CriarPasta(const std::string& aPasta) {
  std::error_code ec;
  // The error code keeps this from throwing for an existing folder or a missing parent; the test
  // below decides the result, so an existing folder counts as success.
  std::filesystem::create_directory(NativePath(aPasta), ec);
  return DirectoryExists(aPasta);
}

}  // namespace kro::internal
