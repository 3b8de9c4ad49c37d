// Example host: issues an NF-e along the library's main road.
#include <iostream>

#include "foundation/kroNFeConsts.h"
#include "src/ocx/TLB/kroTessara_TLB.h"

int main() {
  std::cout << "kroNFe " << kro::kroNFeVersao << " (Tessara binding " << kro::kroTessaraVersao() << ")\n";
  std::cout << "The issuing road is not built yet: this host only checks that the library links.\n";
  return 0;
}
