// The NF-e rule base: the failure message with the authority's rejection code
// and the helpers the rule classes share.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "datasets/kroRules.h"
#include "foundation/kroNFeType.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

class TXmlDataSetNFe;
class TkroXMLDataSetNFe;

class TkroNFeRule : public TkroRule {
 public:
  TkroNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem, std::string aMensagem);
  TkroNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem, std::string aMensagem,
              TVersaoManual aVersaoManual);
  ~TkroNFeRule() override;
  TkroNFeRule(const TkroNFeRule&) = delete;
  TkroNFeRule& operator=(const TkroNFeRule&) = delete;

  TVersaoManual VersaoManual() const { return fVersaoManual; }
  void SetVersaoManual(TVersaoManual value) { fVersaoManual = value; }
  const std::string& DiretorioLogErro() const { return fDiretorioLogErro; }
  void SetDiretorioLogErro(std::string value) { fDiretorioLogErro = std::move(value); }
  const std::string& CodMensagem() const { return fCodMensagem; }
  const std::string& Mensagem() const { return fMensagem; }
  // The rule's class name ("TkroNFeGA03"); the catalogue sets it.
  const std::string& ClassName() const { return fClassName; }
  void SetClassName(std::string value) { fClassName = std::move(value); }

  // Checks that a document is given; rule classes call it before their test.
  void execute() override;

 protected:
  // EkroNFeRuleException "DataSet não configurado para validação da NFe."
  // when no document is given.
  void CheckDataSet();
  // Raises EkroNFeRuleException naming the rule, its code and message and
  // the field, logged in the document's folder.
  [[noreturn]] void FalharValidacao();
  // Whether the current record of the group holds a visible value other than
  // "handle" and the master link field.
  bool PossuiCampoPreenchido(std::string_view aGrupo);
  // aData strictly before aDataLimite ("YYYY-MM-DD..." texts).
  static bool VerificaDataAnterior(const std::string& aData, const std::string& aDataLimite);
  // Made on first use: most rules never ask.
  IkroVexaUtils& Utils() {
    if (!FUtils) FUtils = CreateVexaUtils();
    return *FUtils;
  }

  std::unique_ptr<IkroVexaUtils> FUtils;
  std::string fCodMensagem;
  std::string fMensagem;
  TVersaoManual fVersaoManual = TVersaoManual::vm50;
  std::string fDiretorioLogErro;
  std::string fClassName = "TkroNFeRule";
};

// Per-item rules: ExpressaoDeValidacao is asked for each record of group "H"
// (the item groups follow it); the first item it refuses fails the rule, with
// "H" left on that item.
class TkroNFeTemplateItem : public TkroNFeRule {
 public:
  using TkroNFeRule::TkroNFeRule;
  void execute() override;

 protected:
  // True when the current item passes.
  virtual bool ExpressaoDeValidacao() = 0;
  TXmlDataSetNFe* fDS = nullptr;  // group "I"
};

// A rule of the catalogue by its class name after "TkroNFe" ("GW03_NT003_2012"),
// with its registration values; nullptr for a name the catalogue lacks.
std::unique_ptr<TkroNFeRule> CriarRegraNFe(std::string_view aClasse, std::string aName,
                                           std::string aFieldName, std::string aCodMensagem,
                                           std::string aMensagem, TVersaoManual aVersaoManual);

// Runs the rules in list order on aDataSet, as one by one would: each is given
// the document, then runs unless aPula answers true, and the first that raises
// ends the run. A run of consecutive rules of the catalogue whose tests only
// read, the first of them reading the items one at a time, is tested ahead
// of its turns in one walk of "H"; the first of them that does not pass then
// runs in its turn, so which rule fails, its message and where the cursors
// stand are those of running them one by one.
void ExecutarRegrasNFe(std::span<const std::unique_ptr<TkroNFeRule>> aRegras, TkroXMLDataSetNFe* aDataSet,
                       const std::function<bool(const TkroNFeRule&)>& aPula);

// A stored amount: "" is 0; "." is the decimal separator whatever the
// locale. A text that is no number raises EConvertError.
long double ConverteValor(const std::string& aValor);

}  // namespace kro
