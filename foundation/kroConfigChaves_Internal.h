// The table of keys behind a configuration file ("nfeConfig.ini",
// "cleConfig.ini"): one row per key, walked by loading and by saving, so that
// every component reads and writes its file by the same rules:
// - every value is read and checked before any is set; a failed load changes
//   nothing;
// - a save checks (and encrypts) every value before the file changes, and
//   never replaces a secret it could not read;
// - after a failed load of a file, a save into that file writes only what the
//   host changed since, and leaves the rest as the file holds it.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaTypes.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro::internal {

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

template <class T>
std::string ParaTexto(const T& aValor) {
  if constexpr (std::is_same_v<T, bool>)
    return aValor ? "1" : "0";
  else if constexpr (std::is_same_v<T, int>)
    return std::to_string(aValor);
  else
    return std::string(aValor);
}

template <class T>
T DeTexto(const std::string& aTexto) {
  if constexpr (std::is_same_v<T, bool>)
    return aTexto == "1";
  else if constexpr (std::is_same_v<T, int>)
    return ParseIniInteger(aTexto).value_or(0);
  else
    return aTexto;
}

// A key read and set through two functions; aPadrao none: the current value.
template <class T>
TChaveConfig Linha(std::string aSecao, const char* aChave, std::function<T()> aLer,
                   std::function<void(const T&)> aDefinir, std::optional<T> aPadrao) {
  TTipoChave tipo = std::is_same_v<T, bool>  ? TTipoChave::Logico
                    : std::is_same_v<T, int> ? TTipoChave::Inteiro
                                             : TTipoChave::Texto;
  TChaveConfig c{std::move(aSecao), aChave, tipo};
  if (aPadrao) c.Padrao = [v = ParaTexto(*aPadrao)] { return v; };
  c.Valor = [aLer] { return ParaTexto(aLer()); };
  c.Definir = [aDefinir](const std::string& v) { aDefinir(DeTexto<T>(v)); };
  return c;
}

// A text key read and set through two functions.
inline TChaveConfig Texto(const std::string& aSecao, const char* aChave, std::function<std::string()> aLer,
                          std::function<void(const std::string&)> aDefinir,
                          std::optional<std::string> aPadrao) {
  return Linha<std::string>(aSecao, aChave, std::move(aLer), std::move(aDefinir), std::move(aPadrao));
}

// A key held in a plain field.
template <class T>
TChaveConfig Campo(const std::string& aSecao, const char* aChave, T& aCampo,
                   std::type_identity_t<std::optional<T>> aPadrao) {
  return Linha<T>(
      aSecao, aChave, [&aCampo] { return aCampo; }, [&aCampo](const T& v) { aCampo = v; }, aPadrao);
}

// A key read and written through a settings object.
template <class O, class G, class S>
TChaveConfig Prop(const std::string& aSecao, const char* aChave, O* aObjeto, G aLer, S aDefinir,
                  std::optional<std::decay_t<std::invoke_result_t<G, O*>>> aPadrao) {
  using T = std::decay_t<std::invoke_result_t<G, O*>>;
  return Linha<T>(
      aSecao, aChave, [=] { return (aObjeto->*aLer)(); }, [=](const T& v) { (aObjeto->*aDefinir)(v); },
      aPadrao);
}

// A text key kept encrypted in the file.
TChaveConfig Segredo(TChaveConfig aChave);
inline TChaveConfig Segredo(const std::string& aSecao, const char* aChave, std::string& aCampo) {
  return Segredo(Campo(aSecao, aChave, aCampo, ""));
}
// An integer key whose value must lie from aMinimo to aMaximo.
TChaveConfig Inteiro(TChaveConfig aChave, int aMinimo, int aMaximo = INT_MAX);
// A text key held in a plain field.
TChaveConfig ChaveTexto(const std::string& aSecao, const char* aChave, std::string& aCampo,
                        const std::string& aPadrao);
// Gives a key of the table another read default.
void MudarPadrao(std::vector<TChaveConfig>& aChaves, const std::string& aSecao, const char* aChave,
                 const std::string& aPadrao);

// The text of key "Repositorio" for a certificate kind.
const char* Repositorio(TCertificadoKind aKind);
// Key "Repositorio": written from the kind, never read.
TChaveConfig ChaveRepositorio(const std::string& aSecao, const TCertificadoKind& aTipo);

// The utilities that encrypt and decrypt, made only when a secret needs them.
using TUtilsConfig = std::function<IkroVexaUtils*()>;

// What a component keeps of its last failed load, for the saves after it.
class TCargaFalha {
 public:
  // The load of aArquivo failed: the component's values now are not the file's.
  void Lembrar(const std::string& aArquivo, const std::vector<TChaveConfig>& aChaves);
  void Esquecer();  // a load succeeded
  // True when saving into aIni would write aChave's value over one the file
  // holds that the component never read, the host having left it unchanged.
  bool Intocada(const TCustomIniFile& aIni, const TChaveConfig& aChave) const;

 private:
  std::string FArquivo;
  std::map<std::string, std::string> FValores;  // by section and key
};

// The message for a configuration path that names a folder.
std::string NaoEArquivo(const std::string& aCaminho);

// Reads and checks every key, then sets them in table order; when a setter
// refuses a value, the values set before it are put back. An object bound to
// a folder is refused. Raises Exception (or the setter's exception) with the
// cause.
void CarregarChaves(TCustomIniFile& aIni, const std::vector<TChaveConfig>& aChaves,
                    const TUtilsConfig& aUtils);
// Checks and encrypts every value, then writes them; a file is written at
// once, as one replacement. Raises with the cause; the file is then as it was.
void SalvarChaves(TCustomIniFile& aIni, const std::vector<TChaveConfig>& aChaves, const TUtilsConfig& aUtils,
                  const TCargaFalha& aFalha);

// A component's configuration file: its table of keys (built afresh for each
// use, as the settings objects and the section may change) and the record of
// its last failed load.
class TConfigChaves {
 public:
  using TChaves = std::function<void(std::vector<TChaveConfig>&)>;
  TConfigChaves(TChaves aChaves, TUtilsConfig aUtils)
      : FChaves(std::move(aChaves)), FUtils(std::move(aUtils)) {}

  void Carregar(TCustomIniFile& aIni);
  void Salvar(TCustomIniFile& aIni);
  void CargaFalhou(const std::string& aArquivo);

 private:
  std::vector<TChaveConfig> Chaves() const;

  TChaves FChaves;
  TUtilsConfig FUtils;
  TCargaFalha FFalha;
};

}  // namespace kro::internal
