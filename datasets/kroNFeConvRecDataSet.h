// REC: lines of "|"-ended fields led by a group id ("C02|12345678000195|").
// The parser reports each line's values with their positions (the first value
// is position 2); the driver opens and closes notes, items and repeated
// groups from the group id and stores each value in the field whose
// dictionary rec entry names that group and position.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class TkroNFeDataSets;

// The fields of a REC line, each ended by "|"; the last one may lack it.
std::vector<std::string> CamposRec(std::string_view aLinha);

struct TRecElements {
  std::string Group;
  int Index = 0;
  std::string Value;
};

class TkroRecParser {
 public:
  // aLinha: the line number (from 1) in the text; aGroup is empty, and
  // aElements too, for a line without values.
  using TOnGroupSelected =
      std::function<void(int aLinha, const std::string& aGroup, const std::vector<TRecElements>& aElements)>;

  const std::string& REC() const { return FREC; }
  // The REC text; never taken as a file name.
  void SetREC(std::string aTexto) { FREC = std::move(aTexto); }
  TOnGroupSelected OnGroupSelected;

  // Reports every line that is not blank, in order; a handler's exception
  // stops it.
  void Execute() { Execute(FREC); }
  // The same over aTexto, which is read in place.
  void Execute(std::string_view aTexto);

 private:
  std::string FREC;
};

class TkroNFeRecToDs {
 public:
  TkroNFeRecToDs();
  virtual ~TkroNFeRecToDs();
  TkroNFeRecToDs(const TkroNFeRecToDs&) = delete;
  TkroNFeRecToDs& operator=(const TkroNFeRecToDs&) = delete;

  TVersaoEsquema VersaoEsquema() const { return FVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema aValue) { FVersaoEsquema = aValue; }
  const std::string& XMLDicionario() const { return FXMLDicionario; }
  void SetXMLDicionario(std::string aPath) { FXMLDicionario = std::move(aPath); }
  const std::string& TXT() const { return FTXT; }
  void SetTXT(std::string aTexto) { FTXT = std::move(aTexto); }
  bool UsarDatasetExportacao() const { return FUsarDatasetExportacao; }
  void SetUsarDatasetExportacao(bool aValue) { FUsarDatasetExportacao = aValue; }
  // Values that could not be stored, "EXCEPTION, class, Linha n: message";
  // rebuilt by every conversion.
  TStringList& ErrorList() { return FErrorList; }
  // Group ids whose lines are skipped ("NOTA FISCAL", "NOTAFISCAL").
  TStringList& IgnoreList() { return FIgnoreList; }
  // When set, values that cannot be stored are only listed in ErrorList;
  // otherwise the conversion fails naming all of them (EkroNFeCheckTXT).
  bool IgnorarErros() const { return FIgnorarErros; }
  void SetIgnorarErros(bool aValue) { FIgnorarErros = aValue; }

  // Fills aDS, which already holds its dictionary, from TXT.
  void Converter(TkroNFeDataSets& aDS) { Converter(aDS, FTXT); }
  // The same from aTexto, read in place (TXT is not used).
  void Converter(TkroNFeDataSets& aDS, std::string_view aTexto);
  // Fills datasets of its own; the LoteNFe text, a line per note.
  std::string ConverterXML();
  // The same into aDS, which holds its dictionary and no note, from aTexto
  // read in place; the caller may keep aDS for another text.
  std::string ConverterXML(TkroNFeDataSets& aDS, std::string_view aTexto);

 private:
  void Grupo(int aLinha, const std::string& aGroup, const std::vector<TRecElements>& aElements);
  // aAcao: the row of the group-action table.
  void Acao(int aAcao);
  void Valores(int aLinha, const std::string& aGroup, const std::vector<TRecElements>& aElements);
  // What the text announces and what it held, checked at its end.
  struct TLeitura;
  // Moves the saved notes into FSaida, when set.
  void Entregar();

  TkroRecParser FParser;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_009;
  std::string FXMLDicionario;
  std::string FTXT;
  TkroNFeDataSets* FDataSets = nullptr;
  TLeitura* FLeitura = nullptr;
  // ConverterXML takes each note as it is saved: a batch is not held twice.
  std::string* FSaida = nullptr;
  int FEntregues = 0;
  TStringList FErrorList;
  TStringList FIgnoreList;
  bool FUsarDatasetExportacao = false;
  bool FIgnorarErros = false;
};

}  // namespace kro
