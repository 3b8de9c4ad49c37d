// Date and time texts of NF-e XML.
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// Copy(s, start, count) of the class library, start from 1, in code points.
std::string Copy(const std::string& s, std::size_t start, std::size_t count) {
  return Utf8Copy(s, start - 1, count);
}

[[noreturn]] void ErroData(const char* aMotivo) {
  throw EkroNFEConvertDateException(std::string("Erro na conversão de datas: ") + aMotivo, "");
}

// A part of the date cut at its place; shorter than its width is refused.
std::string ParteData(const std::string& aData, std::size_t aInicio, std::size_t aTamanho,
                      const char* aMotivo) {
  std::string parte = Copy(aData, aInicio, aTamanho);
  if (Utf8Length(parte) < aTamanho) ErroData(aMotivo);
  return parte;
}

// ConverteData with the length the version asks for (0: no length test).
std::string ConverteDataComTamanho(const std::string& aData, std::size_t aTamanho) {
  const std::string aparada = Trim(aData);
  if (aparada.empty()) return {};
  if (aTamanho != 0 && Utf8Length(aparada) != aTamanho) ErroData("data inválida");
  // Cut from the trimmed text: a leading blank must not shift the parts.
  std::string ano = ParteData(aparada, 1, 4, "ano inválido");
  StrToInt(ano);
  std::string mes = ParteData(aparada, 6, 2, "mês inválido");
  StrToInt(mes);
  std::string dia = ParteData(aparada, 9, 2, "dia inválido");
  StrToInt(dia);
  return Format("%s/%s/%s", {dia, mes, ano});
}

}  // namespace

TDateTime XmlDateToDateTime(const std::string& aData) {
  const int dia = StrToInt(ParteData(aData, 9, 2, "dia inválido"));
  const int mes = StrToInt(ParteData(aData, 6, 2, "mês inválido"));
  const int ano = StrToInt(ParteData(aData, 1, 4, "ano inválido"));
  if (!TDateTime::IsValidDate(ano, mes, dia)) ErroData("data inválida");
  return TDateTime::Encode(ano, mes, dia);
}

std::string ConverteData(const std::string& aData) { return ConverteDataComTamanho(aData, 10); }

std::string ConverteDataComVersaoNFe(const std::string& aData, const std::string& aVersao) {
  std::size_t tamanho = aVersao == "2.00" ? 10 : aVersao == "3.10" ? 25 : 0;
  return ConverteDataComTamanho(aData, tamanho);
}

std::string ConverteHora(const std::string& aDataHora) {
  const std::string aparada = Trim(aDataHora);
  if (aparada.empty()) return {};
  auto erro = [](const char* aMensagem) { throw EkroNFEConvertHoraException(aMensagem, ""); };
  if (Utf8Length(aparada) != 25) erro("Erro na conversão de horas: hora inválida");
  std::string hora = Copy(aparada, 12, 2);
  if (Utf8Length(hora) < 2) erro("Erro na conversão de horas: Hora inválida");
  StrToInt(hora);
  std::string minuto = Copy(aparada, 15, 2);
  if (Utf8Length(minuto) < 2) erro("Erro na conversão de Horas: minuto inválido");
  StrToInt(minuto);
  std::string segundo = Copy(aparada, 18, 2);
  if (Utf8Length(segundo) < 2) erro("Erro na conversão de horas: segundo inválido");
  return Format("%s:%s:%s", {hora, minuto, segundo});
}

}  // namespace kro
