// Pieces shared by the sources of unit kroNFe; not part of its interface.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The kinds of value a configuration key holds, as the INI file writes them:
// integers in decimal, Booleans as "1" and "0".
enum class TTipoChave { Texto, Segredo, Inteiro, Logico };

// One key of the configuration file: where it lives, how it is read and
// written. Values pass in their file form.
struct TChaveConfig {
  std::string Secao;
  const char* Chave;
  TTipoChave Tipo;
  std::function<std::string()> Padrao;              // the read default; empty: the current value
  std::function<std::string()> Valor;               // the current value
  std::function<void(const std::string&)> Definir;  // empty: a key that is written only
  std::function<bool()> Remover;                    // true: the key is removed instead of written
  bool Gravada = true;                              // false: a key that is read only
  int Minimo = INT_MIN, Maximo = INT_MAX;           // of an integer
};

// A text key held in a plain field.
TChaveConfig ChaveTexto(const std::string& aSecao, const char* aChave, std::string& aCampo,
                        const std::string& aPadrao);
// Gives a key of the table another read default.
void MudarPadrao(std::vector<TChaveConfig>& aChaves, const std::string& aSecao, const char* aChave,
                 const std::string& aPadrao);

}  // namespace internal
}  // namespace kro
