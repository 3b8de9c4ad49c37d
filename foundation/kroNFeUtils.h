// Helpers shared by every NF-e component: the access key and its check
// digits, readers of NF-e XML text, escaping, paths, dates, the UF table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/kroNFeType.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeXMLLogs.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {

// ---- access key and check digits -------------------------------------------

// The parts of a 44-digit access key, each as written in the key.
struct TkroDecodeChaveNFe {
  std::string cUF;
  std::string AAMM;
  std::string CNPJ;
  std::string Modelo;
  std::string Serie;
  std::string nNF;
  std::string tpEmis;  // empty for keys of manuals vm202a and vm30
  std::string cNF;
  std::string cDV;
};

// Exactly aTamanho characters, all of them "0" to "9": what a receipt number
// (15), an access key (44) or an event kind (6) must be before it names a file.
inline bool SoDigitos(const std::string& aTexto, std::size_t aTamanho) {
  if (aTexto.size() != aTamanho) return false;
  for (char c : aTexto)
    if (c < '0' || c > '9') return false;
  return true;
}
// Modulus-11 digit of aDigitos, weights 2..aPesoMaximo from the right. With
// aRetornaResto the remainder itself; otherwise 11 - remainder, 0 above 9.
// A character that is not a digit raises EConvertError.
std::string CalculaDigitoModulo11(const std::string& aDigitos, int aPesoMaximo, bool aRetornaResto);

// Key of manuals vm202a and vm30 (9-digit cNF, no tpEmis).
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aCodSistema);
// Key of manual vm40 and later (tpEmis and an 8-digit cNF). Every failure
// reaches the caller as EkroNFeCheckParams "Falha ao montar chave da NFe - ...".
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aTpEmis, const std::string& aCodSistema);

// The 36-digit data code printed on the DANFE of a contingency issue.
std::string CalculaDadosDaNFe(const std::string& aUF, const std::string& aTpEmis,
                              const std::string& aCNPJCPFDest, const std::string& aVNF,
                              const std::string& aICMSProprio, const std::string& aICMSST,
                              const std::string& aDiaEmissao);

TkroDecodeChaveNFe DecodeChave(const std::string& aChave, TVersaoManual aVersaoManual);
// True when the key's last digit is the one its other fields give.
bool ValidaAutenticidadeDV(const std::string& aChave, TVersaoManual aVersaoManual);

// GTIN-8/12/13/14/18 check digit; an empty code is valid (the GTIN is optional).
bool ValidaEAN(const std::string& aGTIN);
// Seventh digit of an IBGE municipality code from its first six.
std::string CalcDigVerificadorCodMunicipio(const std::string& aCodigo6);
bool ValidaCodigoMunicipio(const std::string& aCodigo);

// ---- reading NF-e XML as text ----------------------------------------------
// Plain, case-sensitive searches: fast on large batches, blind to attributes.

// Content of the first <aTag>...</aTag>. A start tag whose only attribute is
// the NF-e default namespace counts as bare; one with other attributes is not
// found. Empty when either tag is missing or the end comes first.
std::string GetValueTag(const std::string& aTag, const std::string& aXml);
// The first cStat of an answer or a protocol as parsed: one in a comment or a
// CDATA section is none. Empty when there is none.
std::string LerCStat(const std::string& aXml);
std::string GetValueTagFilho(const std::string& aTagPai, const std::string& aTagFilho,
                             const std::string& aXml);

// GetValueTag over one text asked for many tags: one pass records every start
// and end tag, each question is then a lookup. Trecho gives where a value lies,
// so that the tags of a group are read from it without copying the group.
class TkroIndiceTags {
 public:
  struct TTrecho {
    std::size_t Inicio = 0, Fim = 0;
  };
  // aXml must outlive the index; it is read as GetValueTag reads it.
  void Indexar(const std::string& aXml);
  // The same for a large text asked mostly of the whole: only the first start
  // and end tag of each name are kept, and a question inside a part of the
  // text searches that part.
  void IndexarPrimeiras(const std::string& aXml);
  void Limpar();
  bool Indexado(const std::string& aXml) const { return fOrigem == &aXml; }
  // The whole text: GetValueTag(aTag, aXml).
  TTrecho Trecho(std::string_view aTag) const { return Trecho(aTag, {0, fTexto.size()}); }
  // GetValueTag(aTag, value of aDentro); an empty range when not found.
  TTrecho Trecho(std::string_view aTag, TTrecho aDentro) const;
  std::string Valor(std::string_view aTag) const { return Texto(Trecho(aTag)); }
  std::string Valor(std::string_view aTag, TTrecho aDentro) const { return Texto(Trecho(aTag, aDentro)); }
  std::string Texto(TTrecho aTrecho) const {
    return std::string(fTexto.substr(aTrecho.Inicio, aTrecho.Fim - aTrecho.Inicio));
  }

 private:
  // One name and kind of tag and its places in the text, chained in order.
  struct TEntrada {
    std::uint32_t Geracao = 0;  // of another reading: a free entry
    std::uint32_t Hash = 0;
    std::string_view Nome;
    bool Fim = false;
    std::uint32_t Primeira = 0, Ultima = 0;  // into fLugares
  };
  static constexpr std::uint32_t kSemProximo = UINT32_MAX;
  static inline std::uint32_t HashDe(std::string_view aNome, bool aFim);
  const TEntrada* Achar(std::string_view aNome, bool aFim) const;
  // Records a tag; with aSoPrimeira only the first of its name and kind.
  void Marcar(std::string_view aNome, bool aFim, std::size_t aPos, bool aSoPrimeira);
  void Crescer();
  std::size_t Primeira(std::string_view aTag, bool aFim, TTrecho aDentro, std::size_t aTamanho) const;
  // Takes aXml as the text and records every tag.
  void Ler(const std::string& aXml, bool aSoPrimeiras);

  const std::string* fOrigem = nullptr;
  std::string fSemDeclaracao;
  std::string_view fTexto;
  bool fSoPrimeiras = false;
  // A table of entries by hash, a power of two of them, at most half used;
  // a new reading only moves to the next generation instead of clearing it.
  std::vector<TEntrada> fEntradas;
  std::uint32_t fGeracao = 0;
  std::size_t fUsadas = 0;
  std::vector<std::size_t> fLugares;
  std::vector<std::uint32_t> fProximo;
};

// Fixed-width readers, empty when their marker is absent.
std::string ObterNotaID(const std::string& aXml);     // 44 after <infNFe Id="NFe
std::string ObterChaveNota(const std::string& aXml);  // 44 after <chNFe>
std::string ObterNumProt(const std::string& aXml);    // 15 after <nProt>
std::string ObterTpAmb(const std::string& aXml);      // 1 after <tpAmb>
std::string ObtercStat(const std::string& aXml);      // 3 after <cStat>
std::string ObterNumRecibo(const std::string& aXml);  // content of nRec

// The note's DigestValue equals the protocol's digVal.
bool CompareDigValLogsNFe(const std::string& aXmlNota, const std::string& aXmlProtocolo);
// The issuer-document slot: the digits, or the CPF/CNPJ element around them.
std::string GetTagCnpjCpf(bool aComoTag, const std::string& aDocumento);
// The text holds a Signature element of the XML-DSig default namespace.
bool ValidaAssinatura(const std::string& aXml);
// Pairs of blanks dropped from the KeyInfo and SignatureValue texts, until
// none is left (an odd run leaves one blank).
std::string RemoveEspacosAssinatura(std::string aXml);
// The first "<?xml version="1.0"?>" and every CR LF removed: what a template
// put around a document and the signer kept. Our signer writes no blanks in
// the Signature, so signing needs only this.
std::string LimparEnvelopeAssinado(std::string aXml);
// RemoveEspacosAssinatura, then LimparEnvelopeAssinado.
std::string LimparXMLAssinado(std::string aXml);
// Every byte-order mark and XML declaration ("<?xml" and blanks up to "?>",
// in any letter case) removed, so that texts stored as files can be put side
// by side or inside another element; other processing instructions stay.
std::string RemoverDeclaracoesXml(const std::string& aXml);

// ---- XPath readers -----------------------------------------------------------
// Each works through a utilities object of its own, made for the call.

// The first Id attribute of the document; none raises EkroNFeException.
std::string GetReferenceInfo(const std::string& aXml);
// The XML of the first retEvento element, any namespace; none raises
// EkroEventoRetException.
std::string GetRetEvento(const std::string& aXml);

// Readers of the notes of a batch: by XPath, or as plain text. In the text
// readers a note starts at an infNFe start tag (infNFeSupl, the NFC-e
// supplement, is not one).
class TkroNFeXmlUtils {
 public:
  // The Id of the first infNFe: whole ("NFe" and the key) or the key alone.
  static std::string getIDNotaXPath(const std::string& aXmlNota, bool aLiteralNFE);
  // aAttribute of the first element named aTag in any namespace; empty when
  // none. A failed query raises EkroNFeException.
  static std::string GetXMLAttribute(const std::string& aXml, const std::string& aTag,
                                     const std::string& aAttribute);
  // The XML of the Index-th (from 0) nfeProc (bolAprovada) or infNFe.
  static std::string getNotaXPath(int Index, const std::string& aLote, bool bolAprovada);
  static int GetNumNotasXPath(const std::string& aLote);

  // Number of notes in aLote.
  static int GetNumNotas(const std::string& aLote);
  // The Index-th note (from 0), from its infNFe start tag through the end of the
  // next protNFe (bolAprovada) or infNFe; empty when there is none.
  static std::string GetNota(int Index, const std::string& aLote, bool bolAprovada);
};

// ---- escaping and splitting ------------------------------------------------

// Escapes the five markup characters; entities already present survive.
std::string EscapeCaracteres(const std::string& aTexto);
bool ExisteCaracteresEscapados(const std::string& aTexto);
// Why aTexto cannot stand as XML 1.0 text (invalid UTF-8, a control
// character other than TAB, LF and CR, U+FFFE or U+FFFF), naming the first
// place counted in characters from 1; empty when it can.
std::string ProblemaTextoXml(std::string_view aTexto);
// At most aMax characters of an outside text, fit for a message: bytes that
// are not UTF-8 read as Windows-1252, control characters shown as "?".
std::string TextoParaMensagem(std::string_view aTexto, std::size_t aMax = 200);
// The utilities object's XML escaping.
std::string EscapeXml(const std::string& aTexto);
// Every character of aDelimitadores splits; n delimiters give n + 1 parts.
std::vector<std::string> SplitString(const std::string& aTexto, const std::string& aDelimitadores);

// Items and quantities of an extension request, two parallel lists: line i
// of itens is an item number of the note, line i of quantidade its quantity.
class TkroAdicionaPedidoProrrogacao {
 public:
  const TStringList& itens() const { return Fitens; }
  const TStringList& quantidade() const { return Fquantidade; }
  void AdicionarItens(const std::string& aPedido, const std::string& aQuantidade);
  void LimparLista();

 private:
  TStringList Fitens;
  TStringList Fquantidade;
};

// ---- paths -------------------------------------------------------------------
// "\" and "/" are both separators in input; results are native.

// The host program's folder with a trailing separator; raises
// EkroNFeDirNotFoundException when that folder does not exist.
std::string GetActualDir();
// True for an existing folder (a link must lead to one). When the path cannot
// be examined, only the not-found kinds of error give False.
bool kroDirectoryExists(const std::string& aDir);
// Appends a separator to a path that names an existing folder.
void FixSlash(std::string& aPath);
// The path behind the host folder when it exists there, else unchanged.
std::string ExpandPathFull(const std::string& aPath);
// A settings path resolved against the host folder: empty stays empty, a
// network path stays, an absolute path stays, anything else goes behind the
// host folder ("Log\" and "\Log" alike); a folder written with a trailing
// separator, or one that exists, ends in one.
std::string ExpandPath(const std::string& aPath);
// Cuts the path before its manual-version folder (\vm30, \vm40, \vm50,
// \vm60, any letter case; \vm50a too).
void RemoveVersaoManualDoPath(std::string& aPath);
// Appends to aLista every file of aPasta that matches aMascara (* and ?, any
// letter case), then, with aRecursivo, those of its subfolders that are not
// hidden. Failures raise EkroNFeException.
void PercorrerArquivos(const std::string& aPasta, const std::string& aMascara, bool aRecursivo,
                       TStringList& aLista);

// ---- dates and times -------------------------------------------------------

// The calendar date of "YYYY-MM-DD..." (offset 0).
TDateTime XmlDateToDateTime(const std::string& aData);
// "YYYY-MM-DD" to "DD/MM/YYYY"; blank gives blank.
std::string ConverteData(const std::string& aData);
// As ConverteData; "2.00" wants 10 characters, "3.10" a 25-character date-time.
std::string ConverteDataComVersaoNFe(const std::string& aData, const std::string& aVersao);
// "hh:mm:ss" of a 25-character XML date-time; blank gives blank.
std::string ConverteHora(const std::string& aDataHora);

// ---- UF table and amounts --------------------------------------------------

// The UFs with their IBGE codes, AN (the national environment) last.
std::span<const std::pair<const char*, const char*>> TabelaUF();
std::string GetCodeUF(const std::string& aUF);  // "sp" -> "35"; unknown -> ""
std::string GetUF(const std::string& aCodigo);  // "91" -> "AN"; unknown -> ""
bool CompareComTolerancia(long double aValor1, long double aValor2, long double aTolerancia);

}  // namespace kro
