// Dictionary TXT: "|"-delimited lines in "C|", "D|" and "R|" blocks turned
// straight into NF-e XML; three dictionary files name the element of every
// field position. Also generates test notes from "template.txt".
#pragma once

#include <string>

#include "platform/vcl/kroVclClasses.h"

namespace kro {

class TkroNFeConvDic {
 public:
  const std::string& DiretorioTemplates() const { return FDiretorioTemplates; }
  void SetDiretorioTemplates(const std::string& aFolder);
  const std::string& Arquivo() const { return FArquivo; }
  void SetArquivo(std::string aArquivo) { FArquivo = std::move(aArquivo); }
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(std::string aFolder) { FDiretorioLogErro = std::move(aFolder); }

  // The XML of the file Arquivo; aVersao is the infNFe versao.
  std::string Converter(bool aFlagEmit, const std::string& aVersao);
  // The XML of a text given as such.
  std::string ConverterTexto(const std::string& aTexto, const std::string& aVersao);
  // Qtde notes from the template, each with its own note number.
  std::string GeraNFs_Random(int Qtde, const std::string& UF, const std::string& CNPJ,
                             const std::string& Versao);
  // Full path of a file of the "Conversor" folder; EkroTemplateNotFoundException
  // when there is none.
  std::string GetTemplateCompletePath(const std::string& aNome);

 private:
  std::string Converter(const TStringList& aLinhas, const std::string& aVersao);
  void CarregarDicionario(const std::string& aMarcador);

  TStringList FDicionario;
  std::string FDiretorioTemplates;
  std::string FArquivo;
  std::string FDiretorioLogErro;
  std::string FUF, FCNPJ, FNNF;  // what the template's placeholders receive
};

}  // namespace kro
