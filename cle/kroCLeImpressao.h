// Print data of an authorised CL-e and the driver that hands it, with the
// print parameters, to the report engine of a services object of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cle/kroCLeException.h"
#include "platform/base/kroVexaBase_DataSet.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro::cle {

// "Dados": one row per batch; "DadosChaves": one row per key, in document order.
class TkroCLeDadosImpressao {
 public:
  TkroCLeDadosImpressao();
  virtual ~TkroCLeDadosImpressao() = default;

  TDataSource* DataSource() { return &FSource; }
  TDataSource* DataSourceChave() { return &FSourceChaves; }
  TkroDataSet& Dados() { return FDados; }
  TkroDataSet& DadosChaves() { return FChaves; }
  std::string xmlEnv, xmlRet;
  const std::string& ChaveCLe() const { return FChaveCLe; }
  virtual void SetChaveCLe(const std::string& v) { FChaveCLe = v; }

  virtual void PopulaDataSet();
  virtual void LimparDataSet();

 protected:
  virtual void DatasetCreateFields();
  // The first aTag element's inner text wrapped again in its tags, so that
  // the lookups that follow stay inside it.
  virtual std::string ObterValueTagTratado(const std::string& aTag, const std::string& aTexto);
  virtual void ObterDadosTransportador();
  virtual void ObterDados();
  virtual void ObterModalidade();
  virtual void ObterDadosVeiculo();

 private:
  void Campo(const char* aNome, const std::string& aValor);

  TkroDataSet FDados, FChaves;
  TDataSource FSource{&FDados}, FSourceChaves{&FChaves};
  std::string FChaveCLe;
};

class TkroCLeImpressao {
 public:
  TkroCLeImpressao(std::function<std::unique_ptr<IkroVexaX>()> aFabricaVexa,
                   std::function<std::unique_ptr<IkroVexaUtils>()> aFabricaUtils);
  virtual ~TkroCLeImpressao() = default;

  TkroCLeDadosImpressao& Dados() { return FDados; }
  std::string XMLRet;
  std::string Params();
  void SetParams(const std::string& v) { GetVexa()->PrintSettings().SetParams(v); }
  std::string XML() { return GetVexa()->PrintSettings().XML(); }
  void SetXML(const std::string& v) { GetVexa()->PrintSettings().SetXML(v); }

  // Each raises any failure again as EkroException with its message.
  void Imprimir();
  void Visualizar();
  void Editar();
  void Exportar();

  IkroVexaX* GetVexa();

 protected:
  virtual void LoadParams();
  virtual void PopulaDataSet();
  virtual void ClearDataSet();

 private:
  void Executar(void (IkroVexaX::*aVerbo)());
  IkroVexaUtils* GetUtils();

  std::function<std::unique_ptr<IkroVexaX>()> FFabricaVexa;
  std::function<std::unique_ptr<IkroVexaUtils>()> FFabricaUtils;
  std::unique_ptr<IkroVexaX> FVexa;
  std::unique_ptr<IkroVexaUtils> FUtils;
  TkroCLeDadosImpressao FDados;
};

}  // namespace kro::cle
