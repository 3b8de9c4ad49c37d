// Pieces shared by the sources of unit kroNFe; not part of its interface.
#pragma once

#include <memory>
#include <string>

#include "nfe/kroNFEInterface.h"

namespace kro {

class TkroNFeDanfe;
class TkroNFeEventos;
class TkroNFeConverter;

namespace internal {

// Characters whose accents signing removes, unless the host says otherwise.
inline constexpr const char* kAcentos = "áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª";

// Stand-ins for the neighbours whose own units are not part of this build:
// they keep what they are given and refuse the work that needs the real one.
std::unique_ptr<TkroNFeDanfe> CriarDanfePendente();
std::unique_ptr<TkroNFeEventos> CriarEventosPendente(const std::string& aDiretorioLogErro);
std::unique_ptr<TkroNFeConverter> CriarConversorPendente();

// Creates one folder level; true when the folder exists afterwards.
bool CriarPasta(const std::string& aPasta);

}  // namespace internal
}  // namespace kro
