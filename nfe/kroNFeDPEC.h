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

 protected:
  // The base folder of the version, then "DPEC".
  void UpdatePathVersaoManual(std::string& aPath) override;
  void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) override;

 private:
  // The address of a key of section "AN" of the environment's servers file.
  std::string EnderecoAN(const std::string& aChave);
};

}  // namespace kro
