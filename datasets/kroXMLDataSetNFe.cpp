/*
 * Turns an XML dictionary into linked in-memory datasets, fills them record by record, and writes
 * their fields back out as XML text. Setting the dictionary path parses the file, or takes the
 * parsed tree from a cache shared by the process, then prepares its groups and builds one dataset
 * per group with insert and post handlers attached. Those handlers number new records, copy the
 * master's key into its details and check values before a post. Lookups by group, field name or
 * Rec position go through indexes that point into the datasets, so they are dropped together with
 * them. The writers run last: they read the current record of a group, skip what has no value, and
 * can be driven by a text template.
 */
#include "datasets/kroXMLDataSetNFe.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaInit.h"

namespace kro {

namespace {

// DepoisDeIncluir looks this field up in the group of each new record, so a dictionary group that
// takes records has to declare it.
constexpr std::string_view kHandle = "handle";
constexpr std::string_view kVerProcPadrao = "Versao Aplicativo9";

// What Trim would leave empty.
bool EmBranco(std::string_view value) {
  // The cast keeps accented UTF-8 bytes, negative in a signed char, from counting as blanks. An
  // empty value also passes as blank.
  return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// A value of this text counts as absent for the writers and skips the format test. The length is
// compared first because it rules out nearly all values cheaply.
bool IsNullMarker(std::string_view value) { return value.size() == 4 && SameText(value, "NULL"); }

// Cuts the dictionary name at its first underscore: "xProd_I04" is written as "xProd". A name
// without underscore is written whole.
std::string_view WrittenName(std::string_view fieldName) {
  std::size_t underscore = fieldName.find('_');
  return underscore == std::string_view::npos ? fieldName : fieldName.substr(0, underscore);
}

// True while a record is being edited or inserted, the states in which it can still be posted or
// cancelled.
bool Pending(const TClientDataSet& ds) {
  return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

void EnsureXmlParser() { InitVexaLibraries(); }

// libxml2 gives null for an attribute without content; that becomes an empty string here.
std::string XmlText(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : "";
}

// Elements and their attributes only: the dictionary carries nothing else.
void ReadElement(xmlDocPtr doc, xmlNodePtr element, TDicNode& node) {
  node.Name = XmlText(element->name);
  for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
    // The string is a copy allocated by libxml2, hence the xmlFree once it has been copied into
    // the node.
    xmlChar* value = xmlNodeListGetString(doc, attr->children, 1);
    node.Attributes.emplace_back(XmlText(attr->name), XmlText(value));
    xmlFree(value);
  }
  for (xmlNodePtr child = element->children; child; child = child->next) {
    // Text and comment nodes are skipped, so positions in Children count elements alone; Preparar
    // relies on that when it takes children 0 and 1.
    if (child->type != XML_ELEMENT_NODE) continue;
    node.Children.emplace_back();
    // The reference to the last child holds during the recursion, which appends to the child's own
    // lists and not to this one.
    ReadElement(doc, child, node.Children.back());
  }
}

// A field node with the values every group built from it takes, read once
// per dictionary.
struct TCampoPronto {
  // Points into the dictionary tree, as TamanhoInvalido does, so the tree has to outlive the
  // prepared groups.
  const TDicNode* Node = nullptr;
  std::string Nome;        // the previous node's when absent, across groups
  std::string Componente;  // group name and field name
  int Tamanho = 0;
  // Layout size before the room for escaping is added; stays 0 except for the product description.
  int TamanhoMapeado = 0;
  bool Requerido = false;
  bool TagVazia = false;
  bool Visivel = false;
  // A size that is no number: the build raises the parser's own error here.
  const std::string* TamanhoInvalido = nullptr;
};

struct TGrupoPronto {
  const TDicNode* Node = nullptr;
  std::vector<TCampoPronto> Campos;
  // SemCampos and SemLigacao mark the group where preparation stopped; CreateListDataSets raises
  // the matching error when it reaches it.
  bool SemCampos = false;
  bool SemLigacao = false;
  bool Ligacao = false;  // the link node has attributes
  std::string MasterSource, MasterField, KeyField;
};

// The groups of a dictionary ready to be built. It stops at the first group
// or field that cannot be built, where the build raises the error.
struct TDicPronto {
  std::vector<TGrupoPronto> Grupos;
};

std::string AtributoOuVazio(const TDicNode& node, std::string_view name) {
  const std::string* v = node.Attribute(name);
  return v ? *v : std::string();
}

// Reads the tree by position: each child of the root is a group, whose first child lists the
// fields and whose second holds the link to the master. Errors are recorded rather than thrown, so
// a cached result raises them again on each build.
std::shared_ptr<const TDicPronto> Preparar(const TDicNode& doc) {
  auto pronto = std::make_shared<TDicPronto>();
  // Name and size live outside both loops, so a field that omits one takes it from the field
  // before it, even from the previous group. After a field of size 60, one without "tamanho" also
  // gets 60.
  std::string nome;
  int tamanho = 0;
  for (const TDicNode& element : doc.Children) {
    TGrupoPronto& grupo = pronto->Grupos.emplace_back();
    grupo.Node = &element;
    if (element.Children.empty()) {
      grupo.SemCampos = true;
      break;
    }
    for (const TDicNode& node : element.Children[0].Children) {
      TCampoPronto& campo = grupo.Campos.emplace_back();
      campo.Node = &node;
      if (const std::string* v = node.Attribute("nome")) nome = *v;
      if (const std::string* v = node.Attribute("tamanho")) {
        const std::optional<long long> n = TryStrToInt64(*v);
        // The text is read as 64 bits so that a number beyond 32 bits is caught here instead of
        // being cut by the cast below.
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
          campo.TamanhoInvalido = v;
          return pronto;
        }
        tamanho = static_cast<int>(*n);
      }
      campo.Nome = nome;
      campo.Componente = element.Name + nome;
      // The dictionary gives the product description its layout size, which
      // the converters cut to; the value itself is stored escaped and gets the
      // room every free text has (one character may become "&quot;").
      if (element.Name == "I" && SameText(nome, "xProd_I04")) {
        // "&quot;" takes six characters, hence the factor. A layout size of 120 gives max(140,
        // 720) = 720, while a size of 3 gives max(23, 18) = 23; from 5 upwards the factor wins.
        campo.Tamanho = std::max(tamanho + 20, tamanho * 6);
        campo.TamanhoMapeado = tamanho;
      } else {
        campo.Tamanho = tamanho;
      }
      campo.Requerido = TkroXMLDataSetNFe::XmlBoolean(node, "requerido");
      campo.TagVazia = TkroXMLDataSetNFe::XmlBoolean(node, "tagvazia");
      campo.Visivel = TkroXMLDataSetNFe::XmlBoolean(node, "visible");
    }
    if (element.Children.size() < 2) {
      // The fields are already collected at this point, so the build creates them before it raises
      // the error for the absent link.
      grupo.SemLigacao = true;
      break;
    }
    const TDicNode& link = element.Children[1];
    // A link node without attributes is valid and marks a group with no master.
    if (!link.Attributes.empty()) {
      grupo.Ligacao = true;
      grupo.MasterSource = AtributoOuVazio(link, "mastersource");
      grupo.MasterField = AtributoOuVazio(link, "masterfield");
      grupo.KeyField = AtributoOuVazio(link, "keyfield");
    }
  }
  return pronto;
}

// Whether the file holds exactly these bytes; false when it cannot be read.
bool MesmosBytes(const std::string& aArquivo, std::string_view aBytes) {
  const int fd = ::open(aArquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Comparing the size first settles most changed files without reading any content.
  bool iguais =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == aBytes.size();
  char buf[16384];
  std::size_t lidos = 0;
  while (iguais) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is repeated; taking it as a failure would cause a needless
    // new parse.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file counts as equal only if all the bytes were matched, which covers a file that
      // shrank after fstat. A read error gives false.
      iguais = n == 0 && lidos == aBytes.size();
      break;
    }
    const auto k = static_cast<std::size_t>(n);
    // The length test comes before memcmp and keeps it inside aBytes when the file grew after
    // fstat.
    iguais = lidos + k <= aBytes.size() && std::memcmp(buf, aBytes.data() + lidos, k) == 0;
    lidos += k;
  }
  ::close(fd);
  return iguais;
}

// The dictionaries parsed so far, by file, with the bytes they were parsed
// from and their groups ready to be built: a conversion makes its datasets
// afresh each time, and the same few dictionaries serve them all.
class TDicionarios {
 public:
  // The dictionary parsed from the file as it is now, compared with the
  // bytes kept without reading it into memory; null when they differ.
  std::shared_ptr<const TDicNode> ProcurarNoArquivo(const std::string& aArquivo) {
    // The lock is held through the file comparison, so the entry cannot be replaced or dropped
    // while its bytes are being read.
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FDicionarios.find(aArquivo);
    return it != FDicionarios.end() && MesmosBytes(aArquivo, it->second.Bytes) ? it->second.Raiz : nullptr;
  }
  // Same test for bytes already in memory. It can succeed right after ProcurarNoArquivo failed, if
  // another thread stored the dictionary in between.
  std::shared_ptr<const TDicNode> Procurar(const std::string& aArquivo, const std::string& aBytes) {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FDicionarios.find(aArquivo);
    return it != FDicionarios.end() && it->second.Bytes == aBytes ? it->second.Raiz : nullptr;
  }
  void Guardar(const std::string& aArquivo, std::string aBytes, std::shared_ptr<const TDicNode> aDicionario) {
    std::lock_guard<std::mutex> lock(FLock);
    // A new file arriving with 16 entries held empties the whole cache. Builds in progress go on,
    // as they hold their own shared pointers; a file already listed just replaces its entry.
    if (FDicionarios.size() >= kGuardados && !FDicionarios.count(aArquivo)) FDicionarios.clear();
    // The prepared groups start as null because those of a replaced entry point into the old tree.
    FDicionarios[aArquivo] = {std::move(aBytes), std::move(aDicionario), nullptr};
  }
  // The groups of a dictionary this cache holds are prepared once; any other
  // (a descendant's own loading) each time.
  std::shared_ptr<const TDicPronto> Pronto(const TDicNode& aDicionario) {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& [arquivo, guardado] : FDicionarios) {
      // Entries are matched by the address of the tree, not by content. The caller must keep the
      // tree alive during the call so the address stays its own.
      if (guardado.Raiz.get() != &aDicionario) continue;
      // Done under the lock: threads that ask for the same dictionary wait and then share one
      // result.
      if (!guardado.Pronto) guardado.Pronto = Preparar(aDicionario);
      return guardado.Pronto;
    }
    return Preparar(aDicionario);
  }

 private:
  struct TGuardado {
    std::string Bytes;
    std::shared_ptr<const TDicNode> Raiz;
    std::shared_ptr<const TDicPronto> Pronto;
  };
  static constexpr std::size_t kGuardados = 16;
  std::mutex FLock;
  std::unordered_map<std::string, TGuardado> FDicionarios;
};

TDicionarios& Dicionarios() {
  // Created on first use; C++ makes that initialisation thread-safe, and the cache then serves all
  // document objects of the process.
  static TDicionarios dicionarios;
  return dicionarios;
}

}  // namespace

// Returns a pointer into the node, good while its attributes stay unchanged, or nullptr when the
// name is absent. Letter case counts, and the first of equal names wins.
const std::string* TDicNode::Attribute(std::string_view name) const {
  // Many of the names share a length: the first letter tells most apart.
  for (const auto& [key, value] : Attributes)
    if (key.size() == name.size() && (name.empty() || key[0] == name[0]) && key == name) return &value;
  return nullptr;
}

// ---- TXmlFieldNFe ----------------------------------------------------------------

TXmlFieldNFe::TXmlFieldNFe() = default;
TXmlFieldNFe::~TXmlFieldNFe() = default;

// One value per line, with a line break after the last one too.
std::string TXmlFieldNFe::GetEnumText() const {
  std::string text;
  for (const auto& item : FEnum) {
    text += item;
    text += "\r\n";
  }
  return text;
}

// Splits at commas, trims each item and drops empty ones: " 1, 2,,3" gives "1", "2" and "3". Items
// are added to those already held, so a second call extends the list.
void TXmlFieldNFe::SetEnum(const std::string& value) {
  if (!value.empty())
    FEnum.reserve(FEnum.size() + static_cast<std::size_t>(std::count(value.begin(), value.end(), ',')) + 1);
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a further comma the count is npos and substr takes all that is left, which makes
    // this the last item.
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && static_cast<unsigned char>(item.front()) <= ' ') item.remove_prefix(1);
    while (!item.empty() && static_cast<unsigned char>(item.back()) <= ' ') item.remove_suffix(1);
    if (!item.empty()) FEnum.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// Accepts a value when the field has no list or the value is empty; whether it may be empty is
// decided by AntesDeSalvar.
void TXmlFieldNFe::ValidarConteudo() {
  if (FEnum.empty()) return;
  std::string_view value = AsStringView();
  if (value.empty()) return;
  for (const auto& item : FEnum)
    if (SameText(item, value)) return;
  std::string dica = FDica.empty() ? std::string() : " Dica: " + FDica;
  throw EkroDataSetException("Conteúdo %s é inválido para o campo %s [%s].%s",
                             {std::string(value), FieldName(), DisplayLabel(), dica}, FDiretorioLogErro);
}

namespace {

// False for an empty text, which the callers use to refuse missing parts.
bool Digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and does not check for overflow; the callers test with Digitos first and
// pass at most four digits.
int Numero(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// AAAA-MM-DD of a day that exists.
bool DataValida(std::string_view s) {
  // The length test comes first, so the fixed positions read afterwards exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!Digitos(s.substr(0, 4)) || !Digitos(s.substr(5, 2)) || !Digitos(s.substr(8, 2))) return false;
  const int ano = Numero(s.substr(0, 4)), mes = Numero(s.substr(5, 2)), dia = Numero(s.substr(8, 2));
  // February is listed with 29 days; the return below takes the 29th away outside leap years.
  static constexpr int kDias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes < 1 || mes > 12 || dia < 1 || dia > kDias[mes - 1]) return false;
  // 2024-02-29 passes, since 2024 divides by 4 and not by 100. 1900-02-29 fails, since 1900
  // divides by 100 but not by 400; 2000-02-29 passes.
  return mes != 2 || dia < 29 || (ano % 4 == 0 && (ano % 100 != 0 || ano % 400 == 0));
}

// Checks hh:mm:ss, or hh:mm without seconds, the form DataHoraValida uses for the zone.
bool HoraValida(std::string_view s, bool aSegundos) {
  const std::size_t n = aSegundos ? 8 : 5;
  if (s.size() != n || s[2] != ':' || (aSegundos && s[5] != ':')) return false;
  // The two-digit parts start at 0, 3 and 6. Only the first, the hour, is limited to 23; the
  // others stop at 59, so "24:00" and a second 60 are refused.
  for (std::size_t i = 0; i < n; i += 3)
    if (!Digitos(s.substr(i, 2)) || Numero(s.substr(i, 2)) > (i == 0 ? 23 : 59)) return false;
  return true;
}

// AAAA-MM-DDThh:mm:ss, then nothing, "Z" or a zone +hh:mm / -hh:mm.
bool DataHoraValida(std::string_view s) {
  if (s.size() < 19 || s[10] != 'T' || !DataValida(s.substr(0, 10)) || !HoraValida(s.substr(11, 8), true))
    return false;
  // Date, "T" and time fill the first 19 characters. In "2024-05-10T08:30:00-03:00" the rest is
  // "-03:00", and "03:00" goes to HoraValida.
  const std::string_view zona = s.substr(19);
  return zona.empty() || zona == "Z" ||
         ((zona[0] == '+' || zona[0] == '-') && HoraValida(zona.substr(1), false));
}

// Takes digits with at most one point and digits on both sides of it: "1234.56" passes, while
// ".5", "5.", "-1" and "1.2.3" do not.
bool DecimalValido(std::string_view s) {
  const std::size_t ponto = s.find('.');
  if (ponto == std::string_view::npos) return Digitos(s);
  return Digitos(s.substr(0, ponto)) && Digitos(s.substr(ponto + 1));
}

}  // namespace

void TXmlFieldNFe::SetFormato(std::string value) {
  // Any other name, even one in another letter case, becomes Livre, which applies no format test.
  // The comparisons read value and so must precede the move below.
  FTipoFormato = value == "numero"     ? TTipoFormato::Numero
                 : value == "decimal"  ? TTipoFormato::Decimal
                 : value == "data"     ? TTipoFormato::Data
                 : value == "datahora" ? TTipoFormato::DataHora
                                       : TTipoFormato::Livre;
  FFormato = std::move(value);
}

// Tests first whether XML can hold the text at all, then the format declared in the dictionary. An
// empty value passes both.
void TXmlFieldNFe::ValidarFormato() const {
  const std::string_view value = AsStringView();
  if (value.empty()) return;
  // Printable ASCII, the usual value, is text XML holds.
  bool ascii = true;
  // The unsigned subtraction turns two bounds into one: 0x20 to 0x7F become 0 to 0x5F and pass,
  // while a tab, 0x09, wraps to 0xE9 and fails. A failure here merely sends the value to the full
  // test.
  for (char c : value) ascii &= static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20u) < 0x60u;
  std::string problema = ascii ? std::string() : ProblemaTextoXml(value);
  // A value that XML cannot hold is not repeated in the message either.
  const bool mostrar = problema.empty();
  // The "NULL" marker is exempt from the format because FieldWritesXML keeps it out of the
  // document.
  if (problema.empty() && FTipoFormato != TTipoFormato::Livre && !IsNullMarker(value)) {
    switch (FTipoFormato) {
      case TTipoFormato::Numero:
        if (!Digitos(value)) problema = "deve conter apenas dígitos";
        break;
      case TTipoFormato::Decimal:
        if (!DecimalValido(value)) problema = "deve ser um número com ponto decimal (ex.: 1234.56)";
        break;
      case TTipoFormato::Data:
        if (!DataValida(value)) problema = "deve ser uma data existente no formato AAAA-MM-DD";
        break;
      case TTipoFormato::DataHora:
        if (!DataHoraValida(value))
          problema = "deve ser uma data e hora existentes no formato AAAA-MM-DDThh:mm:ssTZD";
        break;
      case TTipoFormato::Livre:
        break;
    }
  }
  if (problema.empty()) return;
  throw EkroDataSetException(
      "Conteúdo %s é inválido para o campo %s [%s]: %s.",
      {mostrar ? Utf8Excerpt(value, 60) : std::string(), FieldName(), DisplayLabel(), problema},
      FDiretorioLogErro);
}

// ---- TXmlDataSetNFe --------------------------------------------------------------

TXmlDataSetNFe::TXmlDataSetNFe() : FDataSource(std::make_unique<TDataSource>(this)) {}

// The data source was made with a pointer to this dataset, so it goes before the fields and the
// base class are destroyed.
TXmlDataSetNFe::~TXmlDataSetNFe() { FDataSource.reset(); }

// The base class takes ownership and FXmlFields keeps a plain pointer in the same order.
// FindXmlField needs that order, as it uses the base's index on this list.
TXmlFieldNFe& TXmlDataSetNFe::AddField(std::unique_ptr<TXmlFieldNFe> field) {
  TXmlFieldNFe* raw = field.get();
  TClientDataSet::AddField(std::move(field));
  FXmlFields.push_back(raw);
  return *raw;
}

// Returns nullptr for an unknown name, unlike the Campo lookups, which raise.
TXmlFieldNFe* TXmlDataSetNFe::FindXmlField(std::string_view name) const noexcept {
  int index = IndexOfField(name);
  return index >= 0 && static_cast<std::size_t>(index) < FXmlFields.size()
             ? FXmlFields[static_cast<std::size_t>(index)]
             : nullptr;
}

// ---- TkroXMLDataSetNFe: properties ---------------------------------------------------

TkroXMLDataSetNFe::TkroXMLDataSetNFe() = default;

TkroXMLDataSetNFe::~TkroXMLDataSetNFe() {
  FUtils.reset();
  ClearGroups();
}

// Created at the first request and kept, so objects that write no XML do not pay for it.
IkroVexaUtils& TkroXMLDataSetNFe::GetVexaUtils() {
  if (!FUtils) {
    FUtils = CreateVexaUtils();
  }
  return *FUtils;
}

// The indexes and plain field pointers refer to objects owned by the groups, so they are emptied
// before FListDataSets destroys those. The handle counters stay; Reiniciar resets them.
void TkroXMLDataSetNFe::ClearGroups() {
  FCampoIndex.Clear();
  FCampos.clear();
  FRecIndex.clear();
  FRecUltimas.clear();
  FRecIndexValid = false;
  FGroupIndex.Clear();
  FGroupNames.clear();
  FVerProc = nullptr;
  FListDataSets.clear();
}

// Takes ownership of the group and enters it in the lookups. Nothing already indexed is replaced:
// on equal names the first group or field stays the one found.
void TkroXMLDataSetNFe::AddGroup(std::unique_ptr<TXmlDataSetNFe> group) {
  TXmlDataSetNFe* raw = group.get();
  FListDataSets.push_back(std::move(group));
  const std::string& name = raw->Name();
  // A name with a lower-case letter is not indexed, so FindDataSet cannot reach that group,
  // although it stays in the list.
  if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
      FGroupIndex.Find(name) < 0) {
    FGroupNames.push_back(name);
    FGroupIndex.Add(FGroupNames.back(), static_cast<int>(FListDataSets.size() - 1));
  }
  for (TXmlFieldNFe* field : raw->XmlFields())
    if (FCampoIndex.Add(field->FieldName(), static_cast<int>(FCampos.size()))) FCampos.push_back(field);
  // Remembered because PreencherVerProc runs at each post and would otherwise search for the field
  // every time.
  if (!FVerProc && raw->Name() == "B") FVerProc = raw->FindXmlField("verProc_B27");
}

// Destroys the present groups before loading, so pointers to their fields or datasets are invalid
// afterwards, also when the new dictionary fails to load.
void TkroXMLDataSetNFe::SetXMLDicionario(const std::string& path) {
  FXMLDicionario = path;
  ClearGroups();
  CreateListDataSets();
}

// Links each detail to its master, or unlinks all groups. Linking needs the complete group list,
// since masters are found by name and a missing one raises.
void TkroXMLDataSetNFe::SetActiveMasterSource(bool value) {
  FActiveMasterSource = value;
  for (auto& group : FListDataSets) {
    if (value) {
      if (group->XMLMasterSource().empty()) continue;
      TXmlDataSetNFe* master = FindDataSet(group->XMLMasterSource());
      group->SetMasterSource(master->DataSource());
      group->SetIndexFieldNames(group->XMLKeyField());
      group->SetMasterFields(group->XMLMasterField());
    } else {
      group->SetMasterSource(nullptr);
      group->SetMasterFields("");
      group->SetIndexFieldNames("");
    }
  }
}

// ---- dictionary --------------------------------------------------------------------

std::shared_ptr<const TDicNode> TkroXMLDataSetNFe::LoadDicXML() {
  const std::string& path = FXMLDicionario;
  // The native path serves for file access and as cache key; error messages show the path as it
  // was given.
  std::string native = NativePath(path);
  if (!FileExists(native))
    throw EkroDataSetFileNotFoundException("Arquivo: %s não encontrado.", {path}, FDiretorioLogErro);
  // The usual way out: the file still matches the cached bytes and neither a full read nor a parse
  // is needed.
  if (std::shared_ptr<const TDicNode> parsed = Dicionarios().ProcurarNoArquivo(native)) return parsed;
  std::string bytes;
  try {
    bytes = ReadFileBytes(native);
  } catch (const std::exception&) {
    throw EkroDataSetLoadTemplateException("Erro no arquivo %s .", {path}, FDiretorioLogErro);
  }
  // Asked again with the bytes just read, because another thread may have parsed and stored this
  // file meanwhile.
  if (std::shared_ptr<const TDicNode> parsed = Dicionarios().Procurar(native, bytes)) return parsed;
  EnsureXmlParser();
  // No network, no DTD loading, no entity expansion; a document type
  // declaration is refused outright.
  xmlDocPtr doc = bytes.size() > static_cast<std::size_t>(INT32_MAX)
                      ? nullptr
                      : xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  // A subset on the document means a DOCTYPE was present. The document is a plain libxml2 pointer,
  // so it has to be freed before the throw.
  if (!doc || !root || doc->intSubset || doc->extSubset) {
    if (doc) xmlFreeDoc(doc);
    throw EkroDataSetLoadTemplateException("Erro no arquivo %s .", {path}, FDiretorioLogErro);
  }
  auto node = std::make_shared<TDicNode>();
  ReadElement(doc, root, *node);
  xmlFreeDoc(doc);
  // The bytes are moved away here, after their last use; the cache keeps them for comparing with
  // the file later.
  Dicionarios().Guardar(native, std::move(bytes), node);
  return node;
}

// Only a lower-case "s" means true; a missing attribute or any other text is false.
bool TkroXMLDataSetNFe::XmlBoolean(const TDicNode& node, std::string_view attribute) {
  const std::string* value = node.Attribute(attribute);
  return value && *value == "s";
}

std::unique_ptr<TXmlFieldNFe> TkroXMLDataSetNFe::CreateXmlField(TXmlDataSetNFe&) {
  return std::make_unique<TXmlFieldNFe>();
}

// Applies only the attributes present, so the others leave the field's defaults alone. They are
// read from the dictionary node because the prepared fields do not carry them.
void TkroXMLDataSetNFe::GetAtributosComplementares(const TDicNode& node, TXmlFieldNFe& field) {
  if (const std::string* v = node.Attribute("tpnode")) field.SetTpNode(*v);
  if (const std::string* v = node.Attribute("enum")) field.SetEnum(*v);
  if (const std::string* v = node.Attribute("dica")) field.SetDica(*v);
  if (const std::string* v = node.Attribute("display")) field.SetDisplayLabel(*v);
  if (const std::string* v = node.Attribute("formato")) field.SetFormato(*v);
}

// Builds the groups in dictionary order. If an error stops it midway, the groups added before it
// remain in the list.
void TkroXMLDataSetNFe::CreateListDataSets() {
  // Holding the tree here keeps the prepared groups' pointers valid even if another thread empties
  // the cache during the build.
  std::shared_ptr<const TDicNode> doc = LoadDicXML();
  std::shared_ptr<const TDicPronto> pronto = Dicionarios().Pronto(*doc);
  // Totals are counted first so that the lists and indexes are sized once instead of growing field
  // by field.
  std::size_t campos = FCampos.size();
  for (const TGrupoPronto& pg : pronto->Grupos) campos += pg.Campos.size();
  FListDataSets.reserve(FListDataSets.size() + pronto->Grupos.size());
  FGroupIndex.Reserve(FGroupIndex.Size() + pronto->Grupos.size());
  FCampoIndex.Reserve(campos);
  FCampos.reserve(campos);
  for (const TGrupoPronto& pg : pronto->Grupos) {
    auto group = std::make_unique<TXmlDataSetNFe>();
    group->SetName(pg.Node->Name);
    if (pg.SemCampos) throw EXMLDocError(Format("Group %s has no field list", {pg.Node->Name}));
    group->ReserveFields(pg.Campos.size());
    for (const TCampoPronto& pc : pg.Campos) {
      // Called for the exception it raises on the bad size; the result is of no interest.
      if (pc.TamanhoInvalido) StrToInt(*pc.TamanhoInvalido);
      std::unique_ptr<TXmlFieldNFe> field = CreateXmlField(*group);
      field->SetFieldName(pc.Nome);
      field->SetName(pc.Componente);
      field->SetSize(pc.Tamanho);
      field->SetTamanhoMapeadoDataSet(pc.TamanhoMapeado);
      field->SetRequired(pc.Requerido);
      field->SetGeraTagVazia(pc.TagVazia);
      field->SetVisible(pc.Visivel);
      // Ownership has moved into the group, so the remaining attributes are set through the
      // returned reference.
      TXmlFieldNFe& added = group->AddField(std::move(field));
      GetAtributosComplementares(*pc.Node, added);
    }
    if (pg.SemLigacao)
      throw EkroDataSetLoadTemplateException("Erro ao criar lista de datasets.", FDiretorioLogErro);
    if (pg.Ligacao) {
      group->SetXMLMasterSource(pg.MasterSource);
      group->SetXMLMasterField(pg.MasterField);
      group->SetXMLKeyField(pg.KeyField);
    }
    // Comes after the loop because the dataset's structure is created from the fields added so
    // far.
    group->CreateDataSet();
    // The handlers capture this object, which owns the groups. The casts hold because each group
    // was created above as a TXmlDataSetNFe.
    group->BeforePost = [this](TClientDataSet& ds) { AntesDeSalvar(static_cast<TXmlDataSetNFe&>(ds)); };
    group->BeforeInsert = [this](TClientDataSet& ds) { AntesDeIncluir(static_cast<TXmlDataSetNFe&>(ds)); };
    group->AfterInsert = [this](TClientDataSet& ds) { DepoisDeIncluir(static_cast<TXmlDataSetNFe&>(ds)); };
    AddGroup(std::move(group));
  }
  // Released before the tree it points into.
  pronto.reset();
  doc.reset();
  // Done after the loop, as a group's master may come later in the dictionary.
  if (FActiveMasterSource) SetActiveMasterSource(true);
}

// ---- lookups ---------------------------------------------------------------------------

TXmlDataSetNFe* TkroXMLDataSetNFe::FindDataSet(std::string_view aName) {
  if (TXmlDataSetNFe* group = TryFindDataSet(aName)) return group;
  throw EkroDataSetException("Parte %s não encontrada.", {UpperCase(aName)}, FDiretorioLogErro);
}

TXmlDataSetNFe* TkroXMLDataSetNFe::TryFindDataSet(std::string_view aName) const {
  // Letter case ignored against names in upper case: the name upper-cased.
  const int index = FGroupIndex.Find(aName);
  return index < 0 ? nullptr : FListDataSets[static_cast<std::size_t>(index)].get();
}

// Searches across all groups; for a name used in several, the first group added supplies the
// field.
TXmlFieldNFe* TkroXMLDataSetNFe::Campo(std::string_view aNome) {
  const int index = FCampoIndex.Find(aNome);
  if (index < 0)
    throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {std::string(aNome)},
                                            FDiretorioLogErro);
  return FCampos[static_cast<std::size_t>(index)];
}

// Finds a field by the group and position given in its Rec text, not by dataset name. An empty
// group, no loaded datasets and an unknown position each raise their own error.
TXmlFieldNFe* TkroXMLDataSetNFe::Campo(std::string_view aGrupo, int aPosicao) {
  if (aGrupo.empty())
    throw EkroNFeCheckParams("O Grupo deve ser informado para encontrar o campo desejado.",
                             FDiretorioLogErro);
  if (FListDataSets.empty())
    throw EkroNFeCheckParams("Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.",
                             FDiretorioLogErro);
  if (TXmlFieldNFe* field = CampoNaPosicao(aGrupo, aPosicao)) return field;
  throw EkroDataSetFieldNotFoundException(
      "Não foi encontrado campo configurado para o Grupo %s na posição %s",
      {std::string(aGrupo), IntToStr(aPosicao)}, FDiretorioLogErro);
}

// Indexes the comma-separated items of each field's Rec text. "B=4,C=12" makes the field reachable
// as "B=4" and "C=12" and records 4 and 12 as candidates for the last position of B and C. Runs
// once until ClearGroups resets the flag.
void TkroXMLDataSetNFe::IndexarRec() {
  if (FRecIndexValid) return;
  FRecIndex.clear();
  FRecUltimas.clear();
  auto digitos = [](std::string_view v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (auto& group : FListDataSets) {
    for (TXmlFieldNFe* field : group->XmlFields()) {
      const std::string rec = field->GetRec();
      if (rec.empty()) continue;
      std::string_view rest = rec;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Keeps the first field when two claim the same item. Items are not trimmed, so a blank
        // after a comma becomes part of the key.
        FRecIndex.try_emplace(std::string(item), field);
        const std::size_t igual = item.find('=');
        // Only an all-digit position is converted; other items stay reachable by their text but do
        // not count towards the highest position.
        if (igual != std::string_view::npos && digitos(item.substr(igual + 1))) {
          // A new group starts at 0. Its name is upper-cased here, whereas the keys of FRecIndex
          // keep the case of the text.
          int& p = FRecUltimas[UpperCase(item.substr(0, igual))];
          p = std::max(p, StrToInt(std::string(item.substr(igual + 1))));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  FRecIndexValid = true;
}

// The highest position per upper-cased group name. The reference is to a member that ClearGroups
// empties.
const std::unordered_map<std::string, int>& TkroXMLDataSetNFe::PosicoesRec() {
  IndexarRec();
  return FRecUltimas;
}

// Builds the key as the Rec text has it: group "B" and position 4 search for "B=4", so an item
// written "B=04" is not found. Returns nullptr when absent.
TXmlFieldNFe* TkroXMLDataSetNFe::CampoNaPosicao(std::string_view aGrupo, int aPosicao) {
  IndexarRec();
  std::string key;
  key.reserve(aGrupo.size() + 8);
  key += aGrupo;
  key += '=';
  key += IntToStr(aPosicao);
  auto it = FRecIndex.find(key);
  return it == FRecIndex.end() ? nullptr : it->second;
}

// ---- document steps ------------------------------------------------------------------

void TkroXMLDataSetNFe::Incluir() {
  try {
    ClearDataSets();
    for (auto& group : FListDataSets)
      if (group->XMLMasterSource().empty()) group->Append();
  } catch (const EkroDataSetException& e) {
    throw EkroNFeDataSetException(e.Message(), "");
  }
}

void TkroXMLDataSetNFe::ClearDataSets() {
  // Every group is emptied and reopened: the details are told once at the
  // end instead of at each step of each of their masters.
  struct TQuiet {
    // The destructor turns notifications back on even when the loop below throws.
    std::vector<std::unique_ptr<TXmlDataSetNFe>>& Groups;
    explicit TQuiet(std::vector<std::unique_ptr<TXmlDataSetNFe>>& aGroups) : Groups(aGroups) {
      for (auto& group : Groups) group->DisableControls();
    }
    ~TQuiet() {
      for (auto& group : Groups) group->EnableControls();
    }
  } quiet(FListDataSets);
  for (auto& group : FListDataSets) {
    // Cancelling discards an unfinished record without the checks that a post would run.
    if (Pending(*group)) group->Cancel();
    // A group may have been left closed, and emptying it needs an open dataset.
    if (!group->Active()) group->Open();
    group->EmptyDataSet();
    group->Close();
    group->Open();
    if (group->TotalRecordCount() > 0)
      throw EkroDataSetException("Erro ao Liberar memória para próxima NFe em (%s) ", {group->Name()},
                                 FDiretorioLogErro);
  }
}

// Goes further than Incluir: tags and handle counters are reset as well, so the next records are
// numbered from 1 again.
void TkroXMLDataSetNFe::Reiniciar() {
  ClearDataSets();
  for (auto& group : FListDataSets) {
    group->SetTagXML("");
    // This pointer refers to an entry of FHandles and would dangle after the clear below.
    group->FLigacao.Contador = nullptr;
  }
  FHandles.clear();
  SetState(TDataSetState::dsInactive);
}

// Settles the pending record first: with data it is posted, otherwise dropped. Two calls in a row
// without filling anything therefore leave one open record, not two.
void TkroXMLDataSetNFe::IncluirPart(std::string_view aPartXml) {
  TXmlDataSetNFe* group = FindDataSet(aPartXml);
  if (Pending(*group)) {
    if (PossuiDadosCampo(*group))
      group->Post();
    else
      group->Cancel();
  }
  group->Append();
}

void TkroXMLDataSetNFe::SalvarPart(std::string_view aPartXml) {
  TXmlDataSetNFe* group = FindDataSet(aPartXml);
  // Posting runs AntesDeSalvar, which may raise. With no pending record the call does nothing.
  if (Pending(*group)) group->Post();
}

// Tells whether the current record holds anything besides its numbering and link. Invisible fields
// are ignored, but the text "NULL" counts as data here.
bool TkroXMLDataSetNFe::PossuiDadosCampo(TXmlDataSetNFe& group) {
  for (TXmlFieldNFe* field : group.XmlFields()) {
    // DepoisDeIncluir fills the handle and the link key in each new record, so without the
    // exclusions below no record would ever look empty.
    if (!field->Visible() || field->IsNull() || field->AsStringView().empty()) continue;
    // The link to the master record is no data of the group, whichever side names it.
    if (SameText(field->FieldName(), kHandle) || SameText(field->FieldName(), group.XMLMasterField()) ||
        (!group.XMLKeyField().empty() && SameText(field->FieldName(), group.XMLKeyField())))
      continue;
    return true;
  }
  return false;
}

// Returns the group's counter, raised by one first if asked; the first record thus gets 1. Groups
// of the same name share a counter.
int TkroXMLDataSetNFe::GetHandle(TXmlDataSetNFe& group, bool increment) {
  // Every record of every group asks: the counter is kept by the group.
  TXmlDataSetNFe::TLigacao& l = group.FLigacao;
  // The cached pointer is renewed when it is unset, belongs to another document object or the
  // group was renamed. Adding map entries does not move existing ones, so it stays good otherwise.
  if (l.Dono != this || !l.Contador || l.Contador->first != group.Name()) {
    l.Contador = &*FHandles.try_emplace(group.Name(), 0).first;
    l.Dono = this;
  }
  int& counter = l.Contador->second;
  if (increment) ++counter;
  return counter;
}

// Writes the default only into an empty field of a pending record, since a value cannot be
// assigned outside edit or insert.
void TkroXMLDataSetNFe::PreencherVerProc() {
  if (FVerProc && FVerProc->AsStringView().empty() && Pending(*FVerProc->DataSet()))
    FVerProc->SetAsString(kVerProcPadrao);
}

// Returns an empty text when the dictionary has no such field in group B.
std::string TkroXMLDataSetNFe::VerificaCampoVerProc() {
  if (!FVerProc) return {};
  PreencherVerProc();
  return FVerProc->AsString();
}

// Runs before each post; raising here stops it and leaves the record pending for correction.
// Fields are checked in dictionary order and the first failure is reported.
void TkroXMLDataSetNFe::AntesDeSalvar(TXmlDataSetNFe& group) {
  for (TXmlFieldNFe* field : group.XmlFields()) {
    // Blanks alone do not satisfy a required field.
    if (field->Required() && (field->IsNull() || EmBranco(field->AsStringView()))) {
      std::string dica = field->Dica().empty() ? std::string() : " Dica: " + field->Dica();
      throw EkroDataSetException("O Campo [%s] referente a [%s] deve ser preenchido.%s",
                                 {field->FieldName(), field->DisplayLabel(), dica}, FDiretorioLogErro);
    }
    field->ValidarConteudo();
  }
  // Whichever group is being posted, a still pending record of group B gets its default here.
  PreencherVerProc();
}

void TkroXMLDataSetNFe::AntesDeIncluir(TXmlDataSetNFe& group) {
  // Appending settles a pending record before it asks; only a record still
  // pending can be cancelled.
  if (Pending(group) && !PossuiDadosCampo(group)) group.Cancel();
}

// Gives the new record its handle and, in a detail group, the key of the master's current record.
// The master's record must therefore exist before its details are inserted.
void TkroXMLDataSetNFe::DepoisDeIncluir(TXmlDataSetNFe& group) {
  // Fields are never taken out of a group, and a group's master lives as
  // long as the group: what is found once serves every record.
  TXmlDataSetNFe::TLigacao& l = group.FLigacao;
  if (!l.Handle) l.Handle = &group.FieldByName(kHandle);
  // Sixteen characters are enough for any 32-bit number, which needs at most 11 with its sign.
  char numero[16];
  const auto fim = std::to_chars(numero, numero + sizeof numero, GetHandle(group, true)).ptr;
  // to_chars writes no terminator, so the length comes from the end pointer.
  l.Handle->SetAsString(std::string_view(numero, static_cast<std::size_t>(fim - numero)));
  if (group.XMLMasterSource().empty()) return;
  if (!l.Chave) {
    TXmlDataSetNFe* master = FindDataSet(group.XMLMasterSource());
    TField* chave = &group.FieldByName(group.XMLKeyField());
    l.CampoMestre = &master->FieldByName(group.XMLMasterField());
    // Set last, because a filled Chave is what tells later records that both fields were found.
    // Had a lookup above raised, the next record would search again.
    l.Chave = chave;
  }
  l.Chave->SetAsString(l.CampoMestre->AsStringView());
}

// ---- writers -----------------------------------------------------------------------------

bool TkroXMLDataSetNFe::FieldWritesXML(const TXmlFieldNFe& field) {
  if (!field.Visible()) return false;
  std::string_view value = field.AsStringView();
  if (IsNullMarker(value)) return false;
  return !value.empty() || field.GeraTagVazia();
}

// Writes the field as an element when its node type is "elemento", otherwise as an attribute. The
// text goes in unchanged, so it must already be escaped.
void TkroXMLDataSetNFe::AppendFieldNode(std::string& out, const TXmlFieldNFe& field,
                                        std::string_view valueText) {
  std::string_view name = WrittenName(field.FieldName());
  if (field.TpNode() == "elemento") {
    out += '<';
    out += name;
    out += '>';
    out += valueText;
    out += "</";
    out += name;
    out += '>';
  } else {
    // No blank is put before the attribute name; the text already in out has to end with one.
    out += name;
    out += "=\"";
    out += valueText;
    out += '"';
  }
}

void TkroXMLDataSetNFe::AppendFieldXML(std::string& out, const TXmlFieldNFe& field) {
  if (!FieldWritesXML(field)) return;
  AppendFieldNode(out, field, GetVexaUtils().RemoveAccents(field.AsString()));
}

// Writes the named fields in the order given, which is the order they take in the document.
void TkroXMLDataSetNFe::AppendFieldsXML(std::string& out, TXmlDataSetNFe& group,
                                        std::span<const std::string_view> names) {
  // Marks where this call's output begins, so the identification test below ignores what was in
  // out before.
  const std::size_t start = out.size();
  for (std::string_view name : names) {
    TXmlFieldNFe* field = group.FindXmlField(name);
    try {
      // Thrown inside the try so that an unknown field and a failure while writing reach the
      // caller as the same error.
      if (!field) throw EDatabaseError(std::string(name));
      AppendFieldXML(out, *field);
    } catch (const std::exception&) {
      throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {std::string(name)},
                                              FDiretorioLogErro);
    }
    // Looks at what has been written so far, so the names of CNPJ and CPF must come before this
    // one in the list.
    if (name == "idEstrangeiro_E03a") {
      // A recipient without any identification gets an empty foreign id.
      std::string_view written(out.data() + start, out.size() - start);
      if (written.find("<CNPJ>") == std::string_view::npos &&
          written.find("<CPF>") == std::string_view::npos &&
          written.find("<idEstrangeiro>") == std::string_view::npos)
        out += "<idEstrangeiro/>";
    }
  }
}

void TkroXMLDataSetNFe::AppendDataSetXML(std::string& out, TXmlDataSetNFe& group) {
  // A group whose visible values are all empty or "NULL" writes nothing,
  // not even its wrapper.
  bool hasData = false;
  for (TXmlFieldNFe* field : group.XmlFields()) {
    if (!field->Visible()) continue;
    std::string_view value = field->AsStringView();
    if (!value.empty() && !IsNullMarker(value)) {
      hasData = true;
      break;
    }
  }
  if (!hasData) return;
  // With an empty tag the fields are written without a wrapper.
  const std::string& tag = group.TagXML();
  if (!tag.empty()) {
    out += '<';
    out += tag;
    out += '>';
  }
  // Once the group has data, fields marked for an empty tag are written too, even though they have
  // no value.
  for (TXmlFieldNFe* field : group.XmlFields()) AppendFieldXML(out, *field);
  if (!tag.empty()) {
    out += "</";
    out += tag;
    out += '>';
  }
}

// Expands references in a template and copies the rest. In "@B(verProc_B27)" the letter after "@"
// picks the group and the brackets hold the field; "@I(*)" writes the whole group I. A reference
// left open at the end writes nothing.
void TkroXMLDataSetNFe::AppendParserConverter(std::string& out, std::string_view aTemplate) {
  bool inReference = false;
  char groupChar = '\0';
  std::string collected;
  std::size_t i = 0;
  while (i < aTemplate.size()) {
    if (!inReference) {
      // Literal text up to the next special character is copied as a run.
      std::size_t special = aTemplate.find_first_of("@()", i);
      if (special == std::string_view::npos) special = aTemplate.size();
      out.append(aTemplate.data() + i, special - i);
      i = special;
      if (i >= aTemplate.size()) break;
    }
    char c = aTemplate[i++];
    if (c == '@') {
      inReference = true;
      // The letter is only looked at, not consumed, so it is also collected as the first character
      // of the reference.
      groupChar = i < aTemplate.size() ? aTemplate[i] : '\0';
      collected.clear();
    } else if (c == ')') {
      // Drops that group letter: "BverProc_B27" becomes "verProc_B27". At most 100 characters of
      // the name are kept.
      std::string name = collected.size() > 1 ? collected.substr(1, 100) : std::string();
      bool wasReference = inReference;
      inReference = false;
      collected.clear();
      // A closing bracket without an open reference is an error, so template text cannot contain
      // one of its own.
      if (!wasReference)
        throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {name}, FDiretorioLogErro);
      TXmlDataSetNFe* group = FindDataSet(std::string_view(&groupChar, 1));
      if (name == "*") {
        AppendDataSetXML(out, *group);
      } else {
        TXmlFieldNFe* field = group->FindXmlField(name);
        if (!field)
          throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {name}, FDiretorioLogErro);
        AppendFieldXML(out, *field);
      }
    } else if (c != '(' && inReference) {
      collected += c;
    }
  }
}

std::string TkroXMLDataSetNFe::ConvertFieldParaXML(const TXmlFieldNFe& field) {
  std::string out;
  AppendFieldXML(out, field);
  return out;
}

// Raises for an unknown field, whereas a known field with nothing to write gives an empty text.
std::string TkroXMLDataSetNFe::ConvertFieldParaXML(TXmlDataSetNFe& group, std::string_view fieldName) {
  TXmlFieldNFe* field = group.FindXmlField(fieldName);
  if (!field)
    throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {std::string(fieldName)},
                                            FDiretorioLogErro);
  return ConvertFieldParaXML(*field);
}

std::string TkroXMLDataSetNFe::ConvertFieldsParaXML(TXmlDataSetNFe& group,
                                                    std::span<const std::string_view> names) {
  std::string out;
  AppendFieldsXML(out, group, names);
  return out;
}

std::string TkroXMLDataSetNFe::ConvertDataSetParaXML(TXmlDataSetNFe& group) {
  std::string out;
  AppendDataSetXML(out, group);
  return out;
}

// The reserve covers the literal text and some values, which saves early reallocations; the output
// may grow past it.
std::string TkroXMLDataSetNFe::ParserConverter(std::string_view aTemplate) {
  std::string out;
  out.reserve(aTemplate.size() + 64);
  AppendParserConverter(out, aTemplate);
  return out;
}

}  // namespace kro
