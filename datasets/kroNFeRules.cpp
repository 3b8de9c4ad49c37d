/*
 * Runs validation rules against an NF-e data set and turns a refusal into an EkroNFeRuleException.
 * The data set must be assigned before execute, whose base version only checks that it is there.
 * Per-item rules build on that check, walk the items and leave the verdict to their subclass. The
 * exception also carries a log folder, taken from the document when there is one and otherwise
 * from the rule.
 */
#include "datasets/kroNFeRules.h"

#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro {

TkroNFeRule::TkroNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem,
                         std::string aMensagem)
    : fCodMensagem(std::move(aCodMensagem)), fMensagem(std::move(aMensagem)) {
  fName = std::move(aName);
  fFieldName = std::move(aFieldName);
  SetEnabled(true);
}

TkroNFeRule::TkroNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem,
                         std::string aMensagem, TVersaoManual aVersaoManual)
    : TkroNFeRule(std::move(aName), std::move(aFieldName), std::move(aCodMensagem), std::move(aMensagem)) {
  fVersaoManual = aVersaoManual;
}

TkroNFeRule::~TkroNFeRule() = default;

void TkroNFeRule::execute() { CheckDataSet(); }

void TkroNFeRule::CheckDataSet() {
  if (!DataSet())
    throw EkroNFeRuleException("DataSet não configurado para validação da NFe.", fDiretorioLogErro);
}

void TkroNFeRule::FalharValidacao() {
  std::string message =
      Format("[%s]: %s - %s.\r\nVerifique o Campo: %s", {Name(), fCodMensagem, fMensagem, FieldName()});
  throw EkroNFeRuleException(message, DataSet() ? DataSet()->DiretorioLogErro() : fDiretorioLogErro);
}

bool TkroNFeRule::PossuiCampoPreenchido(std::string_view aGrupo) {
  return DataSet()->PossuiDadosCampo(*DataSet()->FindDataSet(aGrupo));
}

bool TkroNFeRule::VerificaDataAnterior(const std::string& aData, const std::string& aDataLimite) {
  return XmlDateToDateTime(aData) < XmlDateToDateTime(aDataLimite);
}

// The base check has to come first, because the lines after it dereference DataSet().
// FalharValidacao throws, so the loop ends at the first refused item; with no items the rule
// passes.
void TkroNFeTemplateItem::execute() {
  TkroNFeRule::execute();
  fDS = DataSet()->FindDataSet("I");
  TXmlDataSetNFe* itens = DataSet()->FindDataSet("H");
  for (itens->First(); !itens->Eof(); itens->Next())
    if (!ExpressaoDeValidacao()) FalharValidacao();
}

long double ConverteValor(const std::string& aValor) {
  if (aValor.empty()) return 0;
  return static_cast<long double>(StrToFloatDot(aValor));
}

}  // namespace kro
