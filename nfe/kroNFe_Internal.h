// Pieces shared by the sources of unit kroNFe; not part of its interface.
#pragma once

#include <memory>
#include <string>

#include "nfe/kroNFEInterface.h"

namespace kro {

class TkroCustomNFe;
class TkroNFeDanfe;

namespace internal {

// Characters whose accents signing removes, unless the host says otherwise.
inline constexpr const char* kAcentos = "áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª";

// Stand-ins for the neighbours whose own units are not part of this build:
// they keep what they are given and refuse the work that needs the real one.
std::unique_ptr<TkroNFeDanfe> CriarDanfePendente();

// Ping and report of an obsolete door, then EkroNFeDeprecatedException.
[[noreturn]] void Obsoleto(TkroCustomNFe& aNFe, const std::string& aNome, const std::string& aMensagem);

// Creates one folder level; true when the folder exists afterwards.
bool CriarPasta(const std::string& aPasta);

// Exactly aTamanho characters, all of them "0" to "9": what a receipt number
// (15) or an access key (44) must be before it names a file.
inline bool SoDigitos(const std::string& aTexto, std::size_t aTamanho) {
  if (aTexto.size() != aTamanho) return false;
  for (char c : aTexto)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace internal
}  // namespace kro
