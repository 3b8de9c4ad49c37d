// Notes of a batch, read as text.
#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

// Byte offset of the next infNFe start tag from aDe, npos when none. The name
// must end there, so that "<infNFeSupl" is not taken for a note.
std::size_t ProximaNota(const std::string& aLote, std::size_t aDe) {
  static const std::string kInicio = "<infNFe";
  for (std::size_t p = aLote.find(kInicio, aDe); p != std::string::npos; p = aLote.find(kInicio, p + 1)) {
    std::size_t q = p + kInicio.size();
    if (q >= aLote.size()) return std::string::npos;
    char c = aLote[q];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') return p;
  }
  return std::string::npos;
}

}  // namespace

int TkroNFeXmlUtils::GetNumNotas(const std::string& aLote) {
  int n = 0;
  for (std::size_t p = ProximaNota(aLote, 0); p != std::string::npos; p = ProximaNota(aLote, p + 8)) ++n;
  return n;
}

std::string TkroNFeXmlUtils::GetNota(int Index, const std::string& aLote, bool bolAprovada) {
  if (Index < 0) return {};
  std::size_t p = ProximaNota(aLote, 0);
  for (int i = 0; i < Index && p != std::string::npos; ++i) p = ProximaNota(aLote, p + 8);
  if (p == std::string::npos) return {};
  const std::string fim = bolAprovada ? "</protNFe>" : "</infNFe>";
  std::size_t f = aLote.find(fim, p);
  if (f == std::string::npos) return {};
  return aLote.substr(p, f + fim.size() - p);
}

}  // namespace kro
