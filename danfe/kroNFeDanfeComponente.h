// The DANFE print object: applies the print parameters, fills the print data of
// the document (DANFE, correction letter or cancellation), hands the data
// sources to its services object's print settings and runs one report verb.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "danfe/kroNFeDanfe.h"
#include "danfe/kroNFeDanfeDados.h"
#include "danfe/kroNFeDanfeEventos.h"

namespace kro {

class IkroVexaX;
class IkroVexaUtils;
class IPrintSettings;

class TkroNFeDanfeVexa final : public TkroNFeDanfe {
 public:
  using TVexaFactory = std::function<std::unique_ptr<IkroVexaX>()>;
  // aVexa makes the services object on first use; empty: the real one.
  explicit TkroNFeDanfeVexa(TVexaFactory aVexa = {});
  ~TkroNFeDanfeVexa() override;

  TVersaoManual Versao() const override { return fVersaoManual; }
  // Replaces the builder with a new one of that version and its default phrases.
  void SetVersao(TVersaoManual aVersao) override;
  std::string DiretorioLogErro() const override { return fDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aFolder) override;
  // Bounds the spooler's hand-over through the services object's HTTP timeout.
  void SetTimeOut(int aMilliseconds) override;
  void SetParams(const std::string& aParams) override;
  void SetXML(const std::string& aXml) override;
  std::string Params();
  std::string XML();

  // Each raises EkroException with the failure's message and DiretorioLogErro.
  void Imprimir() override;
  void Visualizar() override;
  void Editar() override;
  void Exportar() override;

  TkroNFeDanfeDados* Dados() const { return fDados.get(); }
  TkroCCeDadosImpressao* DadosCCe() const { return fDadosCCe.get(); }
  TkroCancDadosImpressao* DadosCanc() const { return fDadosCanc.get(); }
  IkroVexaX& GetVexa();
  IkroVexaUtils& GetVexaUtils();

  // The steps of a verb, public for the host's own sequences and for tests.
  void LoadParams();
  void PopulaDataSet();
  void ClearDataSet();
  // Data sources in the order the report receives them.
  std::vector<TDataSource*> FontesDados() const;
  bool IsCCe();
  bool IsCanc();

 private:
  void Executar(void (IkroVexaX::*aVerbo)());
  std::string GetFileModelo();
  std::string TextoXml();
  std::string TipoEvento(const char* aErro);
  TkroNFeDanfeDados& Builder();
  IPrintSettings& Settings();

  TVexaFactory FVexaFactory;
  std::unique_ptr<IkroVexaX> FVexa;
  std::unique_ptr<IkroVexaUtils> FUtils;
  TVersaoManual fVersaoManual = TVersaoManual::vm60;
  std::unique_ptr<TkroNFeDanfeDados> fDados;
  std::unique_ptr<TkroCCeDadosImpressao> fDadosCCe;
  std::unique_ptr<TkroCancDadosImpressao> fDadosCanc;
  std::string fModeloPaisagem;
  std::string fModeloRetrato;
  std::string fDiretorioLogErro;
  enum class TTipo { Danfe, CCe, Canc } fTipoPopulado = TTipo::Danfe;
  std::optional<std::pair<std::string, std::string>> fTipoEvento;  // document text, its tpEvento
};

}  // namespace kro
