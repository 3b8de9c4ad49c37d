// The SCAN contingency of manual versions up to vm50: notes go to the national
// environment ("AN") with a series from 900 to 999 and emission type 3, which
// are written into each note, with its new key, just before it is signed.
#pragma once

#include <string>

#include "nfe/kroNFe.h"

namespace kro {

class TkroNFeSCAN : public TkroNFe {
 public:
  TkroNFeSCAN();

  const char* ClassName() const override { return "TkroNFeSCAN"; }

  const std::string& Serie() const { return FSerie; }
  void SetSerie(const std::string& aValue) { FSerie = aValue; }
  const std::string& TpEmis() const { return FTpEmis; }
  void SetTpEmis(const std::string& aValue) { FTpEmis = aValue; }

  // vm50a and vm60 have no SCAN: refused, the version stays.
  void SetVersaoManual(TVersaoManual aValue) override;
  std::string GetTemplateFolder() override;
  void LoadConfig(const std::string& aConfigFile) override;
  void LoadConfig(TCustomIniFile* aIniContent) override;
  void SaveConfig(const std::string& aConfigFile) override;
  void SaveConfig(TCustomIniFile* aIniContent) override;
  // The snapshot's UF is "AN", so every request reads its address there.
  void UpdateNFeData() override;
  void PrepararXMLAssinar(std::string& aXml) override;

 protected:
  // The events go to the national environment too: the events component
  // reads section "AN" of the SCAN servers file; its UF stays the issuer's.
  TkroNFeEventos* AtualizaDadosNFeEventos() override;
  void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) override;

 private:
  std::string FSerie = "900";
  std::string FTpEmis = "3";
};

}  // namespace kro
