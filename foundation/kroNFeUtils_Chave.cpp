// Access key, contingency data code and the check digits of GTIN and
// municipality codes.
#include <array>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// Copy(s, start, count) of the class library, start from 1, in code points.
std::string Copy(const std::string& s, std::size_t start, std::size_t count) {
  // Start counts from 1, so 0 is answered with an empty text; otherwise start - 1 would wrap round
  // to the largest std::size_t.
  return start == 0 ? std::string() : Utf8Copy(s, start - 1, count);
}

int DigitValue(char c) { return StrToInt(std::string(1, c)); }

bool IsInt64(const std::string& s) { return TryStrToInt64(s).has_value(); }

// A key is always 44 digits: the document must be a CNPJ (14 digits) or a
// CPF (11 digits, written with "000" in front) and the model two digits.
std::string DocumentoDaChave(const std::string& aCNPJCPF) {
  // The size is counted in bytes, which equals the digit count because anything but digits is
  // refused in the same test.
  if (!IsDigits(aCNPJCPF) || (aCNPJCPF.size() != 11 && aCNPJCPF.size() != 14))
    throw EkroNFeCheckParams(
        "O CNPJ/CPF do Emitente \"%s\" deve possuir 14 dígitos (CNPJ) ou 11 dígitos (CPF).", {aCNPJCPF}, "");
  return aCNPJCPF.size() == 11 ? "000" + aCNPJCPF : aCNPJCPF;
}

// The model goes into the key without padding, so any other width would shift every field behind
// it.
void ChecaModelo(const std::string& aModelo) {
  if (!IsDigits(aModelo) || aModelo.size() != 2)
    throw EkroNFeCheckParams("O Código do Modelo do Documento Fiscal \"%s\" deve possuir 2 dígitos.",
                             {aModelo}, "");
}

// Tells the two accepted forms apart by length alone: 10 for 2024-05-10, 25 for
// 2024-05-10T08:30:00-03:00. Both keep year and month at the same places, so the key can be cut
// from either one.
bool DataDeEmissaoValida(const std::string& aDtEmissao) {
  std::size_t n = Utf8Length(aDtEmissao);
  return n == 10 || n == 25;
}

// Weights run from 2 to 9. A body of 43 digits becomes the 44 digits of a key.
std::string ComDigito(const std::string& aCorpo) { return aCorpo + CalculaDigitoModulo11(aCorpo, 9, false); }

// Builds the key layout that carries the emission type. Lengths are tested first, then missing
// fields, then that each field is a number, and only then are the parts joined, so the message
// names the first rule that was broken.
std::string CalculaChave8(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                          const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                          const std::string& aTpEmis, const std::string& aCodSistema) {
  if (Utf8Length(aCodSistema) >= 9)
    throw EkroCheckParams("O Código da nota(cNF) \"%s\", excede o máximo de 8 dígitos (Manual 4.01)",
                          {aCodSistema}, "");
  // The limit is on the length of the text, so an empty series passes here and again at the number
  // test below.
  if (Utf8Length(aSerie) >= 4) throw EkroCheckParams("A série não pode ser maior que 999", "");
  if (Utf8Length(aTpEmis) != 1)
    throw EkroCheckParams("O valor do tipo de emissão(tpEmis) \"%s\" é inesperado.", {aTpEmis}, "");
  if (!DataDeEmissaoValida(aDtEmissao))
    throw EkroNFeCheckParams(
        "%s Data de Emissão no Formato inválido.Utilizar YYYY-MM-DD para NF-e 2.0 ou YYYY-MM-DDTHH:mm:ssTZD "
        "para "
        "NF-e 3.10 e 4.00",
        {aDtEmissao}, "");
  // The series is not among the required fields: an empty one is left to PadLeft, which fills its
  // three places.
  if (aUF.empty() || aCNPJCPF.empty() || aModelo.empty() || aNRNota.empty() || aCodSistema.empty() ||
      aTpEmis.empty())
    throw EkroNFeCheckParams(
        "Os Campos: Código da UF Emitente = %s \rCNPJ/CPF do Emitente = %s \rCódigo do Modelo do Documento "
        "Fiscal "
        "= %s \rNúmero da Nota Fiscal = %s\rTipo de Emissão = %s\rCódigo (controle do sistema) Nota Fiscal = "
        "%s\rsão campos obrigatórios para o cálculo do dígito verificador.",
        {aUF, aCNPJCPF, aModelo, aNRNota, aTpEmis, aCodSistema}, "");
  if (!IsInt64(aUF))
    throw EkroNFeCheckParams("O Código da UF Emitente \"%s\" deve ser um número Inteiro.", {aUF}, "");
  if (!IsInt64(aCNPJCPF))
    throw EkroNFeCheckParams("O CNPJ/CPF do Emitente \"%s\" deve ser um número Inteiro.", {aCNPJCPF}, "");
  if (!IsInt64(aModelo))
    throw EkroNFeCheckParams("O Código do Modelo do Documento Fiscal \"%s\" deve ser um número Inteiro.",
                             {aModelo}, "");
  if (!aSerie.empty() && !IsInt64(aSerie))
    throw EkroNFeCheckParams("A Série do Documento Fiscal \"%s\" deve ser um número Inteiro.", {aSerie}, "");
  if (!IsInt64(aNRNota))
    throw EkroNFeCheckParams("O Número da Nota Fiscal \"%s\" deve ser um número Inteiro.", {aNRNota}, "");
  if (!IsInt64(aCodSistema))
    throw EkroNFeCheckParams("O Código (controle do sistema) Nota Fiscal \"%s\" deve ser um número Inteiro.",
                             {aCodSistema}, "");
  if (!IsInt64(aTpEmis))
    throw EkroNFeCheckParams("O Tipo de Emissão \"%s\" deve ser um número Inteiro.", {aTpEmis}, "");

  std::string documento = DocumentoDaChave(aCNPJCPF);
  ChecaModelo(aModelo);
  // Places 3-4 and 6-7 of the date are the short year and the month: 2024-05-10 gives 2405. The
  // widths are 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 = 43, and ComDigito adds the 44th. DecodeChave cuts
  // at these same places, so a change of order or width has to be made in both.
  return ComDigito(PadLeft(aUF, 2) + Copy(aDtEmissao, 3, 2) + Copy(aDtEmissao, 6, 2) + documento + aModelo +
                   PadLeft(aSerie, 3) + PadLeft(aNRNota, 9) + aTpEmis + PadLeft(aCodSistema, 8));
}

}  // namespace

// Weighs the digits from the right with 2, 3, ... up to aPesoMaximo, then from 2 again. For 1234
// and a maximum of 9 the sum is 4*2 + 3*3 + 2*4 + 1*5 = 30, the remainder 8 and the digit 11 - 8 =
// 3. With aRetornaResto the answer is the remainder itself, here 8, and it can have two characters
// when it is 10. An empty text sums to 0 and gives digit 0.
std::string CalculaDigitoModulo11(const std::string& aDigitos, int aPesoMaximo, bool aRetornaResto) {
  long long soma = 0;
  int peso = 2;
  for (auto it = aDigitos.rbegin(); it != aDigitos.rend(); ++it) {
    soma += static_cast<long long>(DigitValue(*it)) * peso;
    // The weight is raised before the comparison, so aPesoMaximo itself is still used once in each
    // round.
    if (++peso > aPesoMaximo) peso = 2;
  }
  long long resto = soma % 11;
  if (aRetornaResto) return IntToStr(resto);
  long long digito = 11 - resto;
  // Remainders 0 and 1 would give 11 and 10, which do not fit in one place; both become 0.
  return IntToStr(digito > 9 ? 0 : digito);
}

// Builds the layout without an emission type, where the system code takes nine places instead of
// one plus eight: 2 + 4 + 14 + 2 + 3 + 9 + 9 = 43 before the check digit. Its exceptions reach the
// caller as thrown, whereas the overload with aTpEmis wraps them.
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aCodSistema) {
  if (!DataDeEmissaoValida(aDtEmissao))
    throw EkroNFeCheckParams(
        "%s Data de Emissão no Formato inválido. Utilizar YYYY-MM-DD para NF-e 2.0 ou YYYY-MM-DDTHH:mm:ssTZD "
        "para "
        "NF-e 3.10 e 4.00",
        {aDtEmissao}, "");
  if (aUF.empty() || aCNPJCPF.empty() || aModelo.empty() || aNRNota.empty() || aCodSistema.empty())
    throw EkroNFeCheckParams(
        "Os Campos: Código da UF Emitente =  %s\rCNPJ/CPF do Emitente = %s \rCódigo do Modelo do Documento "
        "Fiscal = "
        "%s \rNúmero da Nota Fiscal = %s\rCódigo (controle do sistema) Nota Fiscal = %s\rsão campos "
        "obrigatórios "
        "para o cálculo do dígito verificador.",
        {aUF, aCNPJCPF, aModelo, aNRNota, aCodSistema}, "");
  if (!IsInt64(aCNPJCPF))
    throw EkroNFeCheckTXT("O campo CNPJ/CPF: %s deve ser um número Inteiro", {aCNPJCPF}, "");
  std::string documento = DocumentoDaChave(aCNPJCPF);
  ChecaModelo(aModelo);
  return ComDigito(PadLeft(aUF, 2) + Copy(aDtEmissao, 3, 2) + Copy(aDtEmissao, 6, 2) + documento + aModelo +
                   PadLeft(aSerie, 3) + PadLeft(aNRNota, 9) + PadLeft(aCodSistema, 9));
}

// Runs CalculaChave8 and turns whatever std::exception it raises into one EkroNFeCheckParams, with
// the first message kept behind the prefix. Callers can therefore not tell a bad series from a bad
// date by the exception type.
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aTpEmis, const std::string& aCodSistema) {
  try {
    return CalculaChave8(aDtEmissao, aUF, aCNPJCPF, aModelo, aSerie, aNRNota, aTpEmis, aCodSistema);
  } catch (const std::exception& e) {
    throw EkroNFeCheckParams("Falha ao montar chave da NFe - Motivo: %s", {std::string(e.what())}, "");
  }
}

// Joins the contingency data and its check digit. Only the state code and the note value are
// padded here; the other parts go in as given, so the caller must pass them at their final width.
std::string CalculaDadosDaNFe(const std::string& aUF, const std::string& aTpEmis,
                              const std::string& aCNPJCPFDest, const std::string& aVNF,
                              const std::string& aICMSProprio, const std::string& aICMSST,
                              const std::string& aDiaEmissao) {
  if (!IsInt64(aCNPJCPFDest))
    throw EkroNFeCheckTXT("O campo CNPJ: %s deve ser um número Inteiro", {aCNPJCPFDest}, "");
  return ComDigito(PadLeft(aUF, 2) + aTpEmis + aCNPJCPFDest + PadLeft(aVNF, 14) + aICMSProprio + aICMSST +
                   aDiaEmissao);
}

// Cuts the key by position, counted from 1. Only the length is tested, so the parts may still hold
// characters that are not digits.
TkroDecodeChaveNFe DecodeChave(const std::string& aChave, TVersaoManual aVersaoManual) {
  if (Utf8Length(aChave) != 44)
    throw EkroCheckParams("A Chave da NFe %s deve possuir exatamente 44 dígitos.", {aChave}, "");
  TkroDecodeChaveNFe r;
  r.cUF = Copy(aChave, 1, 2);
  r.AAMM = Copy(aChave, 3, 4);
  r.CNPJ = Copy(aChave, 7, 14);
  r.Modelo = Copy(aChave, 21, 2);
  r.Serie = Copy(aChave, 23, 3);
  r.nNF = Copy(aChave, 26, 9);
  r.cDV = Copy(aChave, 44, 1);
  // The version is held against the size of the table before InfoVersaoManual is asked about it,
  // so a value cast from outside the enumeration ends in an exception.
  if (static_cast<std::size_t>(aVersaoManual) >= VersoesManual().size())
    throw EkroChaveNFeException("Versão de Manual não suportada para decodificação.", "");
  // Both layouts agree on places 1 to 34 and on the check digit at 44. Places 35 to 43 are either
  // one digit of emission type and eight of code, or nine of code, in which case tpEmis is not
  // filled.
  if (InfoVersaoManual(aVersaoManual).ChaveComTpEmis) {
    r.tpEmis = Copy(aChave, 35, 1);
    r.cNF = Copy(aChave, 36, 8);
  } else {
    r.cNF = Copy(aChave, 35, 9);
  }
  return r;
}

// Takes the key apart, builds it anew from its parts and compares only the last digit. A wrong
// digit gives false, but a wrong length or a part that CalculaChave refuses, such as letters in
// the document, raises an exception.
bool ValidaAutenticidadeDV(const std::string& aChave, TVersaoManual aVersaoManual) {
  TkroDecodeChaveNFe d = DecodeChave(aChave, aVersaoManual);
  // The key holds no century and no day, so 20 and 01 are filled in: 2405 becomes 2024-05-01.
  // Neither reaches the result, because CalculaChave takes only 2405 back out of it.
  std::string data = Format("%s-%s-%s", {"20" + Copy(d.AAMM, 1, 2), Copy(d.AAMM, 3, 2), "01"});
  std::string chave;
  // The overload must match the layout DecodeChave used, or the nine places before the check digit
  // would be put together differently.
  if (!InfoVersaoManual(aVersaoManual).ChaveComTpEmis)
    chave = CalculaChave(data, d.cUF, d.CNPJ, d.Modelo, d.Serie, d.nNF, d.cNF);
  else
    chave = CalculaChave(data, d.cUF, d.CNPJ, d.Modelo, d.Serie, d.nNF, d.tpEmis, d.cNF);
  return Copy(chave, 44, 1) == d.cDV;
}

bool ValidaEAN(const std::string& aGTIN) {
  // An empty code counts as valid; callers that require one have to test for that themselves.
  if (aGTIN.empty()) return true;
  const std::size_t n = aGTIN.size();
  if (n != 8 && n != 12 && n != 13 && n != 14 && n != 18) return false;
  // All zeros would pass the sum below, since 0 leads to check digit 0, so they are refused here.
  if (aGTIN.find_first_not_of('0') == std::string::npos) return false;
  // The data digit beside the check digit weighs 3, then 1, 3, ... leftwards.
  const std::string pesos = std::string("31313131313131313").substr(17 - (n - 1));
  // For 1234567890128 the weights start with 1 and the sum is 92, so the expected digit is 10 - 2
  // = 8, which is the last one.
  int soma = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) soma += DigitValue(aGTIN[i]) * DigitValue(pesos[i]);
  int d = soma % 10;
  int esperado = d == 0 ? 0 : 10 - d;
  return esperado == DigitValue(aGTIN[n - 1]);
}

// Expects the first six digits of the code. For 355030 the products are 3, 10, 5, 0, 3 and 0; the
// 10 counts as 1 + 0, the sum is 12 and the digit 10 - 2 = 8.
std::string CalcDigVerificadorCodMunicipio(const std::string& aCodigo6) {
  int soma = 0;
  for (std::size_t i = 0; i < aCodigo6.size(); ++i) {
    // The weights 1 and 2 alternate from the left, so a text of another length than six would
    // still be summed, but with other weights on its last digits.
    int produto = DigitValue(aCodigo6[i]) * (i % 2 == 0 ? 1 : 2);
    soma += produto > 9 ? produto / 10 + produto % 10 : produto;
  }
  int m = soma % 10;
  return IntToStr(m == 0 ? 0 : 10 - m);
}

bool ValidaCodigoMunicipio(const std::string& aCodigo) {
  // Codes the IBGE issued whose seventh digit does not follow the rule.
  static constexpr std::array<int, 9> kSemDigito = {2201919, 2201988, 2202251, 2611533, 3117836,
                                                    3152131, 4305871, 5203939, 5203962};
  // The listed codes are compared as numbers and accepted before the digit rule, which they would
  // fail.
  const int codigo = StrToInt(aCodigo);
  for (int c : kSemDigito)
    if (c == codigo) return true;
  // A code shorter than seven characters has an empty seventh place, which never equals a computed
  // digit, so it is refused.
  return CalcDigVerificadorCodMunicipio(Copy(aCodigo, 1, 6)) == Copy(aCodigo, 7, 1);
}

}  // namespace kro
