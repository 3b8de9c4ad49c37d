// Dictionary-driven dataset engine: one in-memory dataset per group of an
// NF-e, built from a field dictionary XML, with the field, group and
// template writers that turn the current records into XML text.
//
// Dictionary: the root's child elements are the groups, in order; each group
// element holds a field list (its first child element: one element per
// field, with the attributes nome, tamanho, requerido, tagvazia, visible,
// tpnode, enum, dica, display, formato, rec) and a link node (its second child:
// mastersource, masterfield, keyfield). Only elements count: whitespace,
// comments and text between them are ignored.
#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclDataSet.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// A dictionary that is XML but not of the expected shape (a group element
// without a field list).
class EXMLDocError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EXMLDocError"; }
};

// One element of the loaded dictionary: its name, its attributes in document
// order and its child elements.
struct TDicNode {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::vector<TDicNode> Children;

  // nullptr when the attribute is absent.
  const std::string* Attribute(std::string_view name) const;
};

// A field of a group with its XML metadata. Name written to XML: FieldName up
// to the first "_".
class TXmlFieldNFe : public TStringField {
 public:
  TXmlFieldNFe();
  ~TXmlFieldNFe() override;

  // "elemento": written as an element; anything else: as an attribute.
  const std::string& TpNode() const { return FTpNode; }
  void SetTpNode(std::string value) { FTpNode = std::move(value); }
  const std::string& TagXml() const { return FTagXml; }  // stored only
  void SetTagXml(std::string value) { FTagXml = std::move(value); }
  // Write the element or attribute even when the value is empty.
  bool GeraTagVazia() const { return FGeraTagVazia; }
  void SetGeraTagVazia(bool value) { FGeraTagVazia = value; }
  // Hint appended to validation messages.
  const std::string& Dica() const { return FDica; }
  void SetDica(std::string value) { FDica = std::move(value); }
  // Layout size of a field whose dataset size is larger ("xProd_I04").
  int TamanhoMapeadoDataSet() const { return FTamanhoMapeadoDataSet; }
  void SetTamanhoMapeadoDataSet(int value) { FTamanhoMapeadoDataSet = value; }
  // Log folder of the exception that ValidarConteudo raises.
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(std::string value) { FDiretorioLogErro = std::move(value); }

  // Allowed values: SetEnum appends the comma-separated items of value;
  // GetEnumText gives the items one a line.
  virtual std::string GetEnumText() const;
  virtual void SetEnum(const std::string& value);
  const std::vector<std::string>& EnumItems() const { return FEnum; }
  // Raises EkroDataSetException for a non-empty value outside the allowed
  // values (letter case ignored).
  virtual void ValidarConteudo();
  // The form the schema gives the value: "numero" (digits), "decimal"
  // (digits with an optional "." and decimals), "data" (AAAA-MM-DD),
  // "datahora" (AAAA-MM-DDThh:mm:ss with an optional zone); empty for free text.
  const std::string& Formato() const { return FFormato; }
  void SetFormato(std::string value);
  // Raises EkroDataSetException for a value that cannot be this field's:
  // text XML cannot hold, or a value outside its form. Readers of outside
  // text call it for each value they store.
  void ValidarFormato() const;

  // The group and position list of the text layouts; empty unless a
  // descendant reads it from the dictionary.
  virtual std::string GetRec() const { return {}; }

 private:
  std::string FTpNode;
  std::string FTagXml;
  bool FGeraTagVazia = false;
  std::string FDica;
  std::vector<std::string> FEnum;
  std::string FFormato;
  // FFormato read once: every value stored is checked against it.
  enum class TTipoFormato : unsigned char { Livre, Numero, Decimal, Data, DataHora };
  TTipoFormato FTipoFormato = TTipoFormato::Livre;
  int FTamanhoMapeadoDataSet = 0;
  std::string FDiretorioLogErro;
};

class TkroXMLDataSetNFe;

// One group of a note: a client dataset named after the group, one record per
// occurrence, with its link to a master group.
class TXmlDataSetNFe : public TClientDataSet {
 public:
  TXmlDataSetNFe();
  ~TXmlDataSetNFe() override;

  // Bound to this dataset; the master source of this group's details.
  TDataSource* DataSource() const { return FDataSource.get(); }
  // Element that wraps the group when written whole; set by the writers.
  const std::string& TagXML() const { return FTagXML; }
  void SetTagXML(std::string value) { FTagXML = std::move(value); }
  const std::string& XMLMasterSource() const { return FXMLMasterSource; }
  void SetXMLMasterSource(std::string value) {
    FXMLMasterSource = std::move(value);
    FLigacao = {};
  }
  const std::string& XMLMasterField() const { return FXMLMasterField; }
  void SetXMLMasterField(std::string value) {
    FXMLMasterField = std::move(value);
    FLigacao = {};
  }
  const std::string& XMLKeyField() const { return FXMLKeyField; }
  void SetXMLKeyField(std::string value) {
    FXMLKeyField = std::move(value);
    FLigacao = {};
  }

  TXmlFieldNFe& AddField(std::unique_ptr<TXmlFieldNFe> field);
  void ReserveFields(std::size_t aCount) {
    TClientDataSet::ReserveFields(aCount);
    FXmlFields.reserve(aCount);
  }
  const std::vector<TXmlFieldNFe*>& XmlFields() const { return FXmlFields; }
  TXmlFieldNFe* FindXmlField(std::string_view name) const noexcept;

 private:
  std::unique_ptr<TDataSource> FDataSource;
  std::string FTagXML;
  std::string FXMLMasterSource;
  std::string FXMLMasterField;
  std::string FXMLKeyField;
  std::vector<TXmlFieldNFe*> FXmlFields;
  // What a new record of the group is given, found at the first one: its
  // handle, and its key from the master's link field.
  friend class TkroXMLDataSetNFe;
  struct TLigacao {
    TField* Handle = nullptr;
    TField* Chave = nullptr;
    TField* CampoMestre = nullptr;
    // The group's handle counter in its owner's table, while that table
    // keeps it and the group keeps its name.
    const TkroXMLDataSetNFe* Dono = nullptr;
    std::pair<const std::string, int>* Contador = nullptr;
  } FLigacao;
};

class TkroXMLDataSetNFe {
 public:
  TkroXMLDataSetNFe();
  virtual ~TkroXMLDataSetNFe();
  TkroXMLDataSetNFe(const TkroXMLDataSetNFe&) = delete;
  TkroXMLDataSetNFe& operator=(const TkroXMLDataSetNFe&) = delete;

  // ---- properties ------------------------------------------------------------
  // The groups in dictionary order; the component owns them.
  const std::vector<std::unique_ptr<TXmlDataSetNFe>>& ListDataSets() const { return FListDataSets; }
  const std::vector<std::unique_ptr<TXmlDataSetNFe>>& GetListDataSets() const { return FListDataSets; }
  const std::string& XMLDicionario() const { return FXMLDicionario; }
  virtual std::string GetXMLDicionario() const { return FXMLDicionario; }
  // Stores the path, frees every group and builds them again from the file.
  virtual void SetXMLDicionario(const std::string& path);
  bool ActiveMasterSource() const { return GetActiveMasterSource(); }
  virtual bool GetActiveMasterSource() const { return FActiveMasterSource; }
  virtual void SetActiveMasterSource(bool value);
  TDataSetState State() const { return GetState(); }
  virtual TDataSetState GetState() const { return FState; }
  virtual void SetState(TDataSetState value) { FState = value; }
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(std::string value) { FDiretorioLogErro = std::move(value); }
  TVersaoManual VersaoManual() const { return FVersaoManual; }
  void SetVersaoManual(TVersaoManual value) { FVersaoManual = value; }
  bool UsarDatasetExportacao() const { return GetUsarDatasetExportacao(); }
  virtual bool GetUsarDatasetExportacao() const { return FUsarDatasetExportacao; }
  void SetUsarDatasetExportacao(bool value) { FUsarDatasetExportacao = value; }

  // The component's utilities object, created on first use.
  IkroVexaUtils& GetVexaUtils();
  // Hands the component a utilities object of the caller's choice.
  void SetVexaUtils(std::unique_ptr<IkroVexaUtils> utils) { FUtils = std::move(utils); }

  // ---- dictionary ------------------------------------------------------------
  // The dictionary file read and parsed; a file whose bytes were parsed
  // before (by any component) is not parsed again.
  virtual std::shared_ptr<const TDicNode> LoadDicXML();
  virtual void CreateListDataSets();
  virtual std::unique_ptr<TXmlFieldNFe> CreateXmlField(TXmlDataSetNFe& group);
  // Reads tpnode, enum, dica and display into the field.
  virtual void GetAtributosComplementares(const TDicNode& node, TXmlFieldNFe& field);
  // True only when the attribute exists and is exactly "s".
  static bool XmlBoolean(const TDicNode& node, std::string_view attribute);

  // ---- lookups -----------------------------------------------------------------
  // The group named aName upper-cased; EkroDataSetException otherwise.
  virtual TXmlDataSetNFe* FindDataSet(std::string_view aName);
  // The same without raising: nullptr when the dictionary has no such group.
  TXmlDataSetNFe* TryFindDataSet(std::string_view aName) const;
  // The field of that name (letter case ignored) in the first group, in
  // dictionary order, that holds it; EkroDataSetFieldNotFoundException
  // otherwise. One hash lookup.
  virtual TXmlFieldNFe* Campo(std::string_view aNome);
  // The first field whose position list holds aGrupo=aPosicao.
  virtual TXmlFieldNFe* Campo(std::string_view aGrupo, int aPosicao);
  // The same without raising: nullptr when no field is placed there. The
  // places are indexed once per dictionary.
  TXmlFieldNFe* CampoNaPosicao(std::string_view aGrupo, int aPosicao);
  // The last position of each text-layout group in the fields' rec lists, by
  // group id upper-cased; read with the place index, once per dictionary.
  const std::unordered_map<std::string, int>& PosicoesRec();

  // ---- document steps ------------------------------------------------------------
  // Empties every group and appends one record to each note-level group.
  virtual void Incluir();
  // Posts the group's pending record when it holds data, cancels it
  // otherwise, then appends a new one.
  virtual void IncluirPart(std::string_view aPartXml);
  virtual void SalvarPart(std::string_view aPartXml);
  virtual void ClearDataSets();
  // Back to what building the groups left: every group empty and without
  // its wrapper tag, the handles counted from zero again, no note.
  virtual void Reiniciar();
  // Whether the current record holds a value in a visible field other than
  // "handle" and the master link field.
  virtual bool PossuiDadosCampo(TXmlDataSetNFe& group);
  virtual int GetHandle(TXmlDataSetNFe& group, bool increment);
  virtual std::string VerificaCampoVerProc();

  // Group events: BeforePost, BeforeInsert and AfterInsert of every group.
  virtual void AntesDeSalvar(TXmlDataSetNFe& group);
  virtual void AntesDeIncluir(TXmlDataSetNFe& group);
  virtual void DepoisDeIncluir(TXmlDataSetNFe& group);

  // ---- writers -----------------------------------------------------------------
  // Each reads the current records and leaves the groups unchanged. The
  // Append forms add to a text the caller keeps; they are the ones a
  // descendant overrides, and the Convert forms follow them.
  virtual void AppendFieldXML(std::string& out, const TXmlFieldNFe& field);
  virtual void AppendFieldsXML(std::string& out, TXmlDataSetNFe& group,
                               std::span<const std::string_view> names);
  virtual void AppendDataSetXML(std::string& out, TXmlDataSetNFe& group);
  virtual void AppendParserConverter(std::string& out, std::string_view aTemplate);

  std::string ConvertFieldParaXML(const TXmlFieldNFe& field);
  std::string ConvertFieldParaXML(TXmlDataSetNFe& group, std::string_view fieldName);
  std::string ConvertFieldsParaXML(TXmlDataSetNFe& group, std::span<const std::string_view> names);
  std::string ConvertFieldsParaXML(TXmlDataSetNFe& group, std::initializer_list<std::string_view> names) {
    return ConvertFieldsParaXML(group, std::span<const std::string_view>(names.begin(), names.size()));
  }
  std::string ConvertDataSetParaXML(TXmlDataSetNFe& group);
  std::string ParserConverter(std::string_view aTemplate);

 protected:
  // Whether a field writes anything: visible, not the "NULL" marker, and
  // filled or asking for an empty tag.
  static bool FieldWritesXML(const TXmlFieldNFe& field);
  // The element "<name>value</name>" or the attribute name="value".
  static void AppendFieldNode(std::string& out, const TXmlFieldNFe& field, std::string_view valueText);

 private:
  void AddGroup(std::unique_ptr<TXmlDataSetNFe> group);
  // Gives a pending note's empty verProc its default value.
  void PreencherVerProc();
  void ClearGroups();

  std::vector<std::unique_ptr<TXmlDataSetNFe>> FListDataSets;
  // Positions in FListDataSets of the groups whose names hold no lower-case
  // letter: the only ones a name upper-cased can find. The names are copies
  // (a group may be renamed), at addresses that never change.
  TTextIndex FGroupIndex;
  std::deque<std::string> FGroupNames;
  // Positions in FCampos, by field name.
  TTextIndex FCampoIndex;
  std::vector<TXmlFieldNFe*> FCampos;
  // Reads the fields' rec lists into FRecIndex and FRecUltimas, once.
  void IndexarRec();
  // "GROUP=position" pieces of the fields' rec lists, the first field of
  // each in dictionary order; built on first use.
  TTextMap<TXmlFieldNFe*> FRecIndex;
  std::unordered_map<std::string, int> FRecUltimas;
  bool FRecIndexValid = false;
  TTextMap<int> FHandles;
  TXmlFieldNFe* FVerProc = nullptr;
  std::string FXMLDicionario;
  bool FActiveMasterSource = false;
  TDataSetState FState = TDataSetState::dsInactive;
  std::string FDiretorioLogErro;
  TVersaoManual FVersaoManual = TVersaoManual::vm60;
  bool FUsarDatasetExportacao = false;
  std::unique_ptr<IkroVexaUtils> FUtils;
};

}  // namespace kro
