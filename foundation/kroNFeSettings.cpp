#include "foundation/kroNFeSettings.h"

namespace kro {

TDanfeSettings::TDanfeSettings()
    : FFraseContingencia("Danfe em contingência - Impresso em decorrência de problemas técnicos"),
      FFraseHomologacao("SEM VALOR FISCAL"),
      FLineDelimiter("|") {}

void TDanfeSettings::SetInfCplMaxCol(int v) { FInfCplMaxCol = v > 0 ? v : 68; }

void TDanfeSettings::SetInfCplMaxRow(int v) { FInfCplMaxRow = v > 0 ? v : 7; }

void TkroCertStringNFe::SetText(std::string_view text) {
  TStringList::SetText(text);
  DoOnSetText(std::string(text));
}

void TkroCertStringNFe::DoOnSetText(const std::string& aText) {
  if (FOnSetText) FOnSetText(aText);
}

}  // namespace kro
