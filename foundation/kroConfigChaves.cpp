/*
 * Moves settings between a component and an INI object by walking a table of rows that carry their
 * own getters and setters. Loading first gathers the checked and decrypted texts by row index,
 * then calls the setters, and undoes them if one throws. Saving gathers the pending writes, tries
 * them in memory and only then applies them. TConfigChaves ties this together: its owner reports a
 * failed load through CargaFalhou, and Salvar then skips the rows whose value is still the one
 * recorded there, until a load succeeds.
 */
#include "foundation/kroConfigChaves_Internal.h"

#include "platform/vcl/kroVclFormat.h"

namespace kro::internal {

namespace {

// A bounded maximum is tested before the minimum, so limits 1 and 100 give "de 1 a 100" and a
// minimum alone gives "a partir de".
[[noreturn]] void ValorInvalido(const TChaveConfig& aChave, const std::string& aTexto) {
  std::string esperado = aChave.Tipo == TTipoChave::Logico ? "use 1 (sim) ou 0 (não)"
                         : aChave.Maximo != INT_MAX
                             ? Format("use um inteiro de %d a %d", {aChave.Minimo, aChave.Maximo})
                         : aChave.Minimo != INT_MIN ? Format("use um inteiro a partir de %d", {aChave.Minimo})
                                                    : std::string("use um número inteiro");
  throw Exception(Format("Valor \"%s\" inválido para [%s] %s: %s",
                         {aTexto, aChave.Secao, std::string(aChave.Chave), esperado}));
}

// The file form of a value read: integers in decimal, Booleans "1" or "0";
// what the class library would have read as 0 or as its default is refused.
std::string Conferir(const TChaveConfig& aChave, const std::string& aTexto) {
  if (aChave.Tipo != TTipoChave::Inteiro && aChave.Tipo != TTipoChave::Logico) return aTexto;
  std::optional<int> n = ParseIniInteger(aTexto);
  if (!n || *n < aChave.Minimo || *n > aChave.Maximo) ValorInvalido(aChave, Trim(aTexto));
  // A non-zero Boolean becomes "1", so 2 is passed on as "1"; DeTexto<bool> accepts no other text
  // as true.
  return aChave.Tipo == TTipoChave::Logico ? ParaTexto(*n != 0) : ParaTexto(*n);
}

bool Cifrado(const std::string& aTexto) { return StartsText(kroVexaSecretPrefix, aTexto); }

// An encrypted secret this installation cannot decrypt (its key file is
// missing or another) is one the component never had.
bool SegredoIlegivel(TCustomIniFile& aIni, const TChaveConfig& aChave, const TUtilsConfig& aUtils) {
  const std::string guardado = aIni.ReadString(aChave.Secao, aChave.Chave, "");
  if (!Cifrado(guardado)) return false;
  try {
    aUtils()->Decrypt(guardado);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// The line break keeps section and key apart, so that "AB" with "C" and "A" with "BC" differ;
// upper case makes the lookup ignore case.
std::string NomeDaChave(const TChaveConfig& aChave) { return UpperCase(aChave.Secao + "\n" + aChave.Chave); }

std::string ArquivoDe(const std::string& aArquivo) {
  return aArquivo.empty() ? std::string() : ExpandHostPath(NativePath(aArquivo));
}

struct TEscrita {
  std::string Secao;
  const char* Chave;
  std::optional<std::string> Valor;  // none: the key is removed
};

void Aplicar(TCustomIniFile& aIni, const std::vector<TEscrita>& aEscritas) {
  for (const TEscrita& e : aEscritas)
    e.Valor ? aIni.WriteString(e.Secao, e.Chave, *e.Valor) : aIni.DeleteKey(e.Secao, e.Chave);
}

}  // namespace

const char* Repositorio(TCertificadoKind aKind) {
  switch (aKind) {
    case TCertificadoKind::ckMemory:
      return "MEMORY_STORE";
    case TCertificadoKind::ckLocalMachine:
      return "LOCAL_MACHINE_STORE";
    case TCertificadoKind::ckActiveDiretory:
      return "ACTIVE_DIRECTORY_USER_STORE";
    case TCertificadoKind::ckSmartCard:
      return "SMART_CARD_USER_STORE";
    case TCertificadoKind::ckFile:
      break;
  }
  return "CURRENT_USER_STORE";
}

TChaveConfig ChaveRepositorio(const std::string& aSecao, const TCertificadoKind& aTipo) {
  TChaveConfig c = Texto(
      aSecao, "Repositorio", [&aTipo] { return std::string(Repositorio(aTipo)); }, {}, "");
  // Linha wraps even the empty setter in a callable one, so Definir has to be cleared here for
  // loading to skip the row.
  c.Definir = nullptr;
  return c;
}

TChaveConfig Segredo(TChaveConfig aChave) {
  aChave.Tipo = TTipoChave::Segredo;
  return aChave;
}

TChaveConfig Inteiro(TChaveConfig aChave, int aMinimo, int aMaximo) {
  aChave.Minimo = aMinimo;
  aChave.Maximo = aMaximo;
  return aChave;
}

TChaveConfig ChaveTexto(const std::string& aSecao, const char* aChave, std::string& aCampo,
                        const std::string& aPadrao) {
  return Campo(aSecao, aChave, aCampo, aPadrao);
}

void MudarPadrao(std::vector<TChaveConfig>& aChaves, const std::string& aSecao, const char* aChave,
                 const std::string& aPadrao) {
  for (TChaveConfig& c : aChaves)
    if (SameText(c.Secao, aSecao) && SameText(c.Chave, aChave)) c.Padrao = [aPadrao] { return aPadrao; };
}

void TCargaFalha::Lembrar(const std::string& aArquivo, const std::vector<TChaveConfig>& aChaves) {
  Esquecer();
  FArquivo = ArquivoDe(aArquivo);
  if (FArquivo.empty()) return;
  // A row due for removal is recorded as a lone line break, a text that no value read from one
  // line of a file can equal.
  for (const TChaveConfig& c : aChaves)
    if (c.Valor) FValores[NomeDaChave(c)] = c.Remover && c.Remover() ? std::string("\n") : c.Valor();
}

void TCargaFalha::Esquecer() {
  FArquivo.clear();
  FValores.clear();
}

bool TCargaFalha::Intocada(const TCustomIniFile& aIni, const TChaveConfig& aChave) const {
  if (FArquivo.empty() || ArquivoDe(aIni.FileName()) != FArquivo) return false;
  auto it = FValores.find(NomeDaChave(aChave));
  if (it == FValores.end()) return false;
  // Compared with the snapshot: if the component held 80 when the load failed, 80 is skipped and
  // 8080 is written. Setting 8080 and then 80 again counts as unchanged.
  return it->second == (aChave.Remover && aChave.Remover() ? std::string("\n") : aChave.Valor());
}

std::string NaoEArquivo(const std::string& aCaminho) {
  return Format("O caminho %s é uma pasta, não um arquivo de configuração", {aCaminho});
}

void CarregarChaves(TCustomIniFile& aIni, const std::vector<TChaveConfig>& aChaves,
                    const TUtilsConfig& aUtils) {
  // Read as a file that is not there, a folder would give every default.
  if (DirectoryExists(aIni.FileName())) throw Exception(NaoEArquivo(aIni.FileName()));
  std::vector<std::string> lidos(aChaves.size());
  for (std::size_t i = 0; i < aChaves.size(); ++i) {
    const TChaveConfig& c = aChaves[i];
    if (!c.Definir) continue;
    std::string texto = aIni.ReadString(c.Secao, c.Chave, "");
    bool numero = c.Tipo == TTipoChave::Inteiro || c.Tipo == TTipoChave::Logico;
    // A missing key takes the default, as does a blank number; a text key that is present but
    // empty stays empty.
    if (!aIni.ValueExists(c.Secao, c.Chave) || (numero && Trim(texto).empty()))
      texto = c.Padrao ? c.Padrao() : c.Valor();
    // A value without the prefix of encrypted values is one an older file
    // holds in the clear.
    if (c.Tipo == TTipoChave::Segredo && Cifrado(texto)) {
      try {
        texto = aUtils()->Decrypt(texto);
      } catch (const std::exception& e) {
        throw Exception(Format("Não foi possível decifrar [%s] %s: %s",
                               {c.Secao, std::string(c.Chave), std::string(e.what())}));
      }
    }
    lidos[i] = Conferir(c, texto);
  }
  std::vector<std::string> antes(aChaves.size());
  for (std::size_t i = 0; i < aChaves.size(); ++i)
    if (aChaves[i].Definir) antes[i] = aChaves[i].Valor();
  // Declared outside the try so that the handler knows which setter threw: if it was row 3, rows 0
  // to 2 are restored.
  std::size_t i = 0;
  try {
    for (; i < aChaves.size(); ++i)
      if (aChaves[i].Definir) aChaves[i].Definir(lidos[i]);
  } catch (...) {
    for (std::size_t j = 0; j < i; ++j) {
      // Each restore has its own try, so one that fails neither stops the others nor replaces the
      // exception rethrown below.
      try {
        if (aChaves[j].Definir) aChaves[j].Definir(antes[j]);
      } catch (...) {  // a value the component held stays what it can be
      }
    }
    throw;
  }
}

void SalvarChaves(TCustomIniFile& aIni, const std::vector<TChaveConfig>& aChaves, const TUtilsConfig& aUtils,
                  const TCargaFalha& aFalha) {
  std::vector<TEscrita> escritas;
  for (const TChaveConfig& c : aChaves) {
    if (!c.Gravada || aFalha.Intocada(aIni, c)) continue;
    if (c.Remover && c.Remover()) {
      escritas.push_back({c.Secao, c.Chave, std::nullopt});
      continue;
    }
    std::string valor = c.Valor();
    if (c.Tipo == TTipoChave::Segredo) {
      // An empty secret may only mean that the stored one could not be decrypted, so the stored
      // text stays; a new non-empty secret does replace it.
      if (valor.empty() && SegredoIlegivel(aIni, c, aUtils)) continue;
      if (!valor.empty()) valor = aUtils()->Encrypt(valor);
    }
    escritas.push_back({c.Secao, c.Chave, std::move(valor)});
  }
  TMemIniFile prova;
  // A write that raises here does so on a throwaway object, before aIni is touched.
  Aplicar(prova, escritas);
  if (auto* arquivo = dynamic_cast<TIniFile*>(&aIni)) {
    // The copy starts from the file's present content, so keys outside the table survive;
    // UpdateFile then writes once.
    TMemIniFile copia(arquivo->FileName());
    Aplicar(copia, escritas);
    copia.UpdateFile();
  } else {
    Aplicar(aIni, escritas);
  }
}

std::vector<TChaveConfig> TConfigChaves::Chaves() const {
  std::vector<TChaveConfig> chaves;
  FChaves(chaves);
  return chaves;
}

void TConfigChaves::Carregar(TCustomIniFile& aIni) {
  // If this throws, Esquecer is not reached and an earlier failure record stays in force.
  CarregarChaves(aIni, Chaves(), FUtils);
  FFalha.Esquecer();
}

// The record is kept after a save, so later saves go on skipping unchanged rows.
void TConfigChaves::Salvar(TCustomIniFile& aIni) { SalvarChaves(aIni, Chaves(), FUtils, FFalha); }

// Has to be called before the host changes a setting, or the snapshot would already hold the
// change and Salvar would skip it as untouched.
void TConfigChaves::CargaFalhou(const std::string& aArquivo) { FFalha.Lembrar(aArquivo, Chaves()); }

}  // namespace kro::internal
