// Pieces shared by the sources of unit kroNFe; not part of its interface.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kroConfigChaves_Internal.h"
#include "foundation/kroNFeUtils.h"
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

// Notes (or a note and its events) inside one element "root" of the NF-e
// namespace; their declarations are dropped, as they may not stand inside.
std::string EnvolverEmRaizNFe(const std::string& aXml);

using ::kro::SoDigitos;

}  // namespace internal
}  // namespace kro
