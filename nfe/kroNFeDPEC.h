// The DPEC contingency (a prior declaration of the notes, received by the
// national environment) of manual versions up to vm50. It posts to the
// national services itself, without a version strategy. The service is
// retired: no schema or service description of it is shipped.
#pragma once

#include <string>

#include "nfe/kroNFe.h"

namespace kro {

class TkroNFeDPEC : public TkroCustomNFe {
 public:
  TkroNFeDPEC();

  const char* ClassName() const override { return "TkroNFeDPEC"; }

  // vm50a and vm60 hold no DPEC templates: refused, the version stays.
  void SetVersaoManual(TVersaoManual aValue) override;
  std::string GetTemplateFolder() override;
  void LoadConfig(const std::string& aConfigFile) override;
  void LoadConfig(TCustomIniFile* aIniContent) override;
  void SaveConfig(const std::string& aConfigFile) override;
  void SaveConfig(TCustomIniFile* aIniContent) override;

  // The unsigned infDPEC of the notes of a batch.
  std::string MontarDPEC(const std::string& aLoteNormal);
  std::string AssinarDPEC(std::string aXMLDpec);
  std::string EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote);
  std::string ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam);

  // ---- the DANFE with the DPEC registration, through the DANFE object ------
  // An empty protocol or date-time raises EkroCheckParams.
  void CheckParamsPrint(const std::string& aProtDPEC, const std::string& aDataHoraDPEC);
  void ImprimirDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                     const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                     const std::string& aImpressora);
  void VisualizarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                       const std::string& aDataHoraDPEC, const std::string& aArquivoModelo);
  void EditarModeloDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                         const std::string& aDataHoraDPEC, const std::string& aArquivoModelo);
  // Without a target the host hook OnEscolherArquivoExportacao chooses; an
  // empty choice exports nothing.
  void ExportarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                     const std::string& aDataHoraDPEC, const std::string& aArquivoModelo, int aFormato,
                     const std::string& aExportarParaArquivo);
  // Notes not declared yet: a zero protocol and date-time, no check.
  void PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo);

 protected:
  // The base folder of the version, then "DPEC".
  void UpdatePathVersaoManual(std::string& aPath) override;
  void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) override;

 private:
  // The address of a key of section "AN" of the environment's servers file.
  std::string EnderecoAN(const std::string& aChave);
  // The print-parameter list with the registration, then the verb on aXml.
  void PortaDanfeDPEC(TVerboDanfe aVerbo, const std::string& aXml, const std::string& aLoteNotas,
                      const std::string& aProtDPEC, const std::string& aDataHoraDPEC,
                      const std::string& aArquivoModelo, const std::string& aImpressora, int aFormato,
                      const std::string& aDestino);
};

}  // namespace kro
