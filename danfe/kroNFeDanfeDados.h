// The DANFE data builder: the print datasets the report models bind to by
// dataset and field name, filled from the XML of one or more notes, and one
// class per manual version with what that version changes.
//
// Every detail dataset also carries "OrdemNota", the note's place in the batch
// from 1, and links to its master through it (item-level details through
// "OrdemNota;Item"), so that two notes of one batch never share details even
// when their numbers or item numbers are equal.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kroNFeType.h"
#include "foundation/kroNFeUtils.h"
#include "platform/base/kroVexaBase_DataSet.h"

namespace kro {

class IkroVexaUtils;

// ---- text formatting ---------------------------------------------------------

// "1234.50" -> "1.234,50"; empty -> "0,00"; the digits are never rounded.
std::string VirgulaDecimal(const std::string& aValor);
// "<tag>" + content + "</tag>" of the first aTag of aXml, unescaped; with
// aConverter every aLineDelimiter becomes a CR first.
std::string GetValueTagTratado(const std::string& aTag, const std::string& aXml, bool aConverter,
                               const std::string& aLineDelimiter, IkroVexaUtils& aUtils);
// Removes "<![CDATA[" and "]]>" in any letter case.
void TratarCDATA(std::string& aTexto);
// Word-wraps aTexto into a box of aColunas x aLinhas: [0] the box, [1] the rest.
std::vector<std::string> RetornarInfCplQuebraLinhaAutomatica(int aColunas, int aLinhas,
                                                             const std::string& aTexto);

// The det elements of a note's infNFe text (as the batch's tree writes the
// note), cut from that text as the tree writes each alone. False, with
// nothing cut, for a text where the tree might write an item otherwise: any
// other namespace declaration, comments, CDATA, instructions, a note inside
// the note.
bool CortarItensDaNota(const std::string& aInfNFe, std::vector<std::string>& aItens);
// The same for the elements named aNome: the children of the note, or with
// !aSoFilhos every one below it, each as the tree writes it alone.
bool CortarDaNota(const std::string& aInfNFe, std::string_view aNome, bool aSoFilhos,
                  std::vector<std::string>& aElementos);
// The Id attribute of a note's own element, read from the note's text as the
// tree writes it; nullopt where that text does not show it plainly.
std::optional<std::string> IdDaNota(const std::string& aInfNFe);

// ContainsText(aXml, "versao=\"" + aVersao + "\"").
bool TemVersao(const std::string& aXml, std::string_view aVersao);

// The infNFe elements of the NF-e namespace in a batch's text, as the batch's
// tree writes each (XPathSelectNodeList of "//vlx:infNFe"), cut from the text,
// and for each the nfeProc that holds it as the tree writes it (empty: none;
// nullopt: to be asked of the tree). False, with nothing given, where the text
// is not provably well-formed XML or a note is not provably written as it
// stands there (comments, CDATA, instructions, prefixes, references the tree
// writes otherwise, ...).
bool LerNotasDoTexto(const std::string& aXml, std::vector<std::string>& aNotas,
                     std::vector<std::optional<std::string>>& aAprovadas);

// Writes a field of the pending record (a text field cuts it at its size).
void GravarCampo(TClientDataSet& aDs, std::string_view aField, std::string_view aValue);

// ---- the builder ---------------------------------------------------------------

class TkroNFeDanfeDados {
 public:
  virtual ~TkroNFeDanfeDados();
  TkroNFeDanfeDados(const TkroNFeDanfeDados&) = delete;
  TkroNFeDanfeDados& operator=(const TkroNFeDanfeDados&) = delete;

  TVersaoManual Versao() const { return fVersaoManual; }

  // Empties every dataset, then fills them from Xml; raises on input that may
  // not be printed.
  void PopulaDataSet();
  void LimparDataSets();
  // Number of infNFe elements of the NF-e namespace in Xml.
  virtual int GetNumNotas() const;
  // "sp" -> "35", "EX" -> "99", unknown -> "".
  std::string GetUFCode(const std::string& aUF) const;
  IkroVexaUtils& GetVexaUtils();

  // Datasets (null where the version has none) and their data sources.
  TClientDataSet* Dados() const { return FDados.get(); }
  TClientDataSet* DadosItens() const { return FItens.get(); }
  TClientDataSet* DadosVolume() const { return FVolume.get(); }
  TClientDataSet* DadosCobranca() const { return FCobranca.get(); }
  TClientDataSet* DadosFatura() const { return FFatura.get(); }
  TClientDataSet* DadosMed() const { return FMed.get(); }
  TClientDataSet* DadosRastro() const { return FRastro.get(); }
  TClientDataSet* DadosVeic() const { return FVeic.get(); }
  TClientDataSet* DadosPagamento() const { return FPagamento.get(); }
  TClientDataSet* DadosDeclaracoesImportacao() const { return FDI.get(); }
  TClientDataSet* DadosLocalRetirada() const { return FRetirada.get(); }
  TClientDataSet* DadosLocalEntrega() const { return FEntrega.get(); }
  TClientDataSet* DadosRefNFe() const { return FRefNFe.get(); }
  TClientDataSet* DadosRefNF1A() const { return FRefNF1A.get(); }
  TClientDataSet* DadosRefProdutor() const { return FRefProdutor.get(); }
  TClientDataSet* DadosRefCupomFiscal() const { return FRefCupom.get(); }
  TClientDataSet* DadosRefCTe() const { return FRefCTe.get(); }
  TDataSource* DataSourceOf(const TClientDataSet* aDataSet) const;
  // Every dataset of the version, in the order the constructor makes them.
  std::vector<TClientDataSet*> DataSets() const;

  // ---- settings: plain stores ---------------------------------------------------
  std::string Xml;
  std::string FraseHomologacao;
  std::string FraseContingencia;
  std::string ProtocoloDPEC;
  std::string DataHoraDPEC;
  std::string ProtocoloEPEC;
  std::string DataHoraEPEC;
  std::string LineDelimiter;
  bool ValidarRegrasNegocio = true;
  int InfCplMaxRow = 7;
  int InfCplMaxCol = 68;
  bool ImprimirVolume = false;
  bool ImprimirDuplicata = false;
  bool ImprimirUnidadeTributada = false;
  std::string DiretorioLogErro;
  bool MensagemPartilhaAutomatica = false;
  bool MensagemFCP = false;
  bool ImprimirTarjaCancelada = false;
  bool ImprimirObsCont = false;
  TImprimirFrenteVersoKind ImprimirFrenteVerso = TImprimirFrenteVersoKind::fvDesabilitado;
  bool ImprimirLocalRetiradaEntrega = false;
  bool InfCplQuebrarLinhaAut = false;
  std::string ConfigTextoRodapeDir;
  std::string ConfigTextoRodapeEsq;
  bool ImprimirTarjaDenegada = false;

  // Splits the complementary text into the box and the continuation.
  void SeparaObservacoes(const std::string& aTexto, std::string& aBox, std::string& aContinuacao, int aLinhas,
                         int aColunas);

 protected:
  explicit TkroNFeDanfeDados(TVersaoManual aVersao);

  bool Vm60() const { return fVersaoManual == TVersaoManual::vm60; }
  // Text of the note being filled and its ordinal in the batch from 1.
  const std::string& NotaXml() const { return fXmlNF; }
  // Writes a field of the current record, cutting text fields at their size.
  void Put(TClientDataSet& aDs, std::string_view aField, std::string_view aValue);
  static std::string Get(const TClientDataSet& aDs, std::string_view aField);
  std::string Tratado(const std::string& aTag, const std::string& aXml, bool aConverter);
  // GetValueTag(aTag, aItem), from the index of the item being filled when
  // aItem is its text.
  std::string ValorItem(const char* aTag, const std::string& aItem) const;
  // GetValueTag(aTag, aXml), from the index of the item being filled or of
  // the note being read when aXml is its text.
  std::string Valor(const char* aTag, const std::string& aXml) const;

  // Per-version operations.
  virtual void ValidarXmlEntrada() = 0;
  // Emission type of the note at aIndice (from 0).
  virtual int GetTpEmis(int aIndice) = 0;
  virtual void GetDadosIdNF();
  virtual void GetDadosChaveNF();
  virtual void GetDadosTransp();
  virtual void GetDadosItem(const std::string& aItem, const std::string& aNumero);
  virtual void GetDadosMed_NLotes(const std::string& aProd);
  virtual void GetDadosMed_1Lote(const std::string& aItem);

  // Shared population steps.
  void PutParte(const char* aPrefixo, const std::string& aGrupo, const char* aCampoFone);
  void GetDadosEmitente();
  void GetDadosDestinatario();
  void GetDadosVolumeTranspData();
  void GetDadosVolumeTransp();
  void GetDadosAdicionais();
  void GetDadosEntrega();
  void GetDadosCalcImposto();
  void GetDadosVeicTransp();
  void GetDadosTotalISSQN();
  void GetDadosRetTrib();
  void GetDadosTroco();
  void GetDadosItens(const std::string& aInfNFe);
  void GetDadosReferencias(const std::string& aInfNFe);
  void GetDadosDuplicata();
  void GetDadosFatura();
  void GetDadosPagamento();
  void GetDadosLocal(TClientDataSet& aDs, const std::string& aGrupo);
  void GetDadosLotes(const std::string& aProd, const std::string& aGrupo, TClientDataSet& aDs);
  void GetDadosRastros(const std::string& aProd);
  void GetDadosDeclaracoesImportacao(const std::string& aProd);
  // Appends a record to an item-level detail, linked to the current item.
  void AppendItemDetail(TClientDataSet& aDs);
  static std::string NumeroItem(const std::string& aDet, IkroVexaUtils& aUtils);
  // True for a note text of layout 3.10 or later.
  bool Versao310OuMaior() const;

  // The infNFe element of the note at aIndice (from 0), and the nfeProc that
  // holds that very note (empty when it has none).
  std::string NotaInfNFe(int aIndice) const;
  std::string NotaAprovada(int aIndice);
  int NumNotasLote() const { return static_cast<int>(fNotas.size()); }

  std::string fXmlNF;
  int fOrdemNota = 0;
  // fXmlNF is still the batch's text of the note (fOrdemNota): read from that
  // text, or in the batch's tree where the text does not answer.
  bool fNotaDoLote = false;
  bool SelecionarNaNota(const std::string& aTexto, bool aDoLote, const char* aXpath,
                        std::vector<std::string>& aNos, bool aConteudo);
  // Keeps the batch's tree parsed until the end of the population.
  void ArvoreDoLote();
  bool fArvoreDoLote = false;
  // fXmlNF is still the protocol document of the note being filled, as the
  // tree writes it; fFixarNota keeps its tree parsed once a question needs it.
  bool fNotaProtocolo = false;
  std::function<void()> fFixarNota;
  // The note's own text where every aNome of its protocol document lies in
  // the note (aRara: a rare byte of it); null otherwise.
  const std::string* NotaSoNoProtocolo(std::string_view aNome, std::size_t aRara) const;
  std::string fItemAtual;
  TkroIndiceTags fIndiceItem;
  TkroIndiceTags fIndiceNota;  // of fXmlNF while it is read

 private:
  void CreateDataSets();
  std::string EscolherNota(int aIndice);

  TVersaoManual fVersaoManual;
  std::vector<std::string> fNotas;
  std::vector<std::optional<std::string>> fAprovadas;
  std::unique_ptr<IkroVexaUtils> FUtils;
  std::unique_ptr<TkroDataSet> FDados, FItens, FVolume, FCobranca, FFatura, FMed, FRastro, FVeic, FPagamento,
      FDI, FRetirada, FEntrega, FRefNFe, FRefNF1A, FRefProdutor, FRefCupom, FRefCTe;
  std::vector<std::unique_ptr<TDataSource>> FSources;
  // Fields found by name, by where the name lies: a hit is checked by name.
  struct TCampoVisto {
    const TClientDataSet* DataSet = nullptr;
    TField* Campo = nullptr;
  };
  std::array<TCampoVisto, 512> fCamposVistos{};
  TField& Campo(TClientDataSet& aDs, std::string_view aField);
};

class TkroNFeDanfeDados202 : public TkroNFeDanfeDados {
 public:
  TkroNFeDanfeDados202() : TkroNFeDanfeDados(TVersaoManual::vm202a) {}

 protected:
  explicit TkroNFeDanfeDados202(TVersaoManual aVersao) : TkroNFeDanfeDados(aVersao) {}
  void ValidarXmlEntrada() override;
  int GetTpEmis(int aIndice) override;
  void GetDadosIdNF() override;
};

class TkroNFeDanfeDados30 : public TkroNFeDanfeDados202 {
 public:
  TkroNFeDanfeDados30() : TkroNFeDanfeDados202(TVersaoManual::vm30) {}

 protected:
  explicit TkroNFeDanfeDados30(TVersaoManual aVersao) : TkroNFeDanfeDados202(aVersao) {}
  void ValidarXmlEntrada() override;
  int GetTpEmis(int aIndice) override;
  void GetDadosIdNF() override;
  void GetDadosChaveNF() override;
};

class TkroNFeDanfeDados40 : public TkroNFeDanfeDados30 {
 public:
  TkroNFeDanfeDados40() : TkroNFeDanfeDados30(TVersaoManual::vm40) {}

 protected:
  explicit TkroNFeDanfeDados40(TVersaoManual aVersao) : TkroNFeDanfeDados30(aVersao) {}
  void GetDadosIdNF() override;
  void GetDadosTransp() override;
  void GetDadosItem(const std::string& aItem, const std::string& aNumero) override;
};

class TkroNFeDanfeDados50 : public TkroNFeDanfeDados40 {
 public:
  TkroNFeDanfeDados50() : TkroNFeDanfeDados40(TVersaoManual::vm50) {}

 protected:
  explicit TkroNFeDanfeDados50(TVersaoManual aVersao) : TkroNFeDanfeDados40(aVersao) {}
};

class TkroNFeDanfeDados50a : public TkroNFeDanfeDados50 {
 public:
  TkroNFeDanfeDados50a() : TkroNFeDanfeDados50(TVersaoManual::vm50a) {}
};

class TkroNFeDanfeDados60 : public TkroNFeDanfeDados50 {
 public:
  TkroNFeDanfeDados60() : TkroNFeDanfeDados50(TVersaoManual::vm60) {}

 protected:
  void GetDadosItem(const std::string& aItem, const std::string& aNumero) override;
  void GetDadosMed_NLotes(const std::string&) override {}
  void GetDadosMed_1Lote(const std::string& aItem) override;
};

// The builder of a manual version.
std::unique_ptr<TkroNFeDanfeDados> CriarDanfeDados(TVersaoManual aVersao);

}  // namespace kro
