// The utilities object of the Vexa layer: XML reading and XPath, schema
// validation, text, files, logs, encodings, check digits and secrets.
// Components hold it through IkroVexaUtils so that tests can hand them a fake.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/kroVclDateTime.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

class IkroVexaUtils {
 public:
  virtual ~IkroVexaUtils() = default;

  // ---- XML reading ---------------------------------------------------------
  // aNamespace holds prefix declarations as text, e.g.
  // xmlns:vlx="http://www.portalfiscal.inf.br/nfe" (several may be given,
  // separated by blanks; a default-namespace declaration binds no prefix and is
  // ignored). The expression is evaluated from the document node, so "*" is the
  // root element. Node XML carries the namespace declarations in scope and no
  // XML declaration; for an attribute it is the attribute's value.
  // aTextContent: the text instead of the node XML: the value of an attribute,
  // the text of an element that holds text only; an element that holds
  // elements gives one entry per child element (its XML) and per non-blank
  // text between them, so that "*" on a batch gives its notes one by one.
  // Text that is not well-formed XML selects nothing (false); an invalid
  // expression or declaration raises EkroVexaUtilsException.
  virtual bool XPathSelectSingleNode(const std::string& aXml, const std::string& aXpath, std::string& aValue,
                                     const std::string& aNamespace, bool aTextContent) = 0;
  // Every selected entry, one a line (CR LF between them). Line breaks inside
  // node XML are written as character references (&#10;, &#13;), so each node
  // stays on its line and reads back as the same XML; text content is given
  // as it stands.
  virtual bool XPathSelectNodes(const std::string& aXml, const std::string& aXpath, std::string& aNodesXml,
                                const std::string& aNamespace, bool aTextContent) = 0;
  // The same selection as a list, node XML exactly as serialised.
  virtual bool XPathSelectNodeList(const std::string& aXml, const std::string& aXpath,
                                   std::vector<std::string>& aNodes, const std::string& aNamespace,
                                   bool aTextContent) = 0;
  // The same selection of aXpath made from the aIndex-th (from 0) node that
  // aContext selects in aXml instead of from the document node: for an
  // expression that starts with descendant-or-self::, what it selects in that
  // node's XML. False when there is no such node.
  virtual bool XPathSelectNodeListAt(const std::string& aXml, const std::string& aContext, int aIndex,
                                     const std::string& aXpath, std::vector<std::string>& aNodes,
                                     const std::string& aNamespace, bool aTextContent) {
    std::vector<std::string> contexts;
    XPathSelectNodeList(aXml, aContext, contexts, aNamespace, false);
    aNodes.clear();
    if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= contexts.size()) return false;
    return XPathSelectNodeList(contexts[static_cast<std::size_t>(aIndex)], aXpath, aNodes, aNamespace,
                               aTextContent);
  }
  // Text of the aIndex-th (from 0) element named aTag (local name, any
  // namespace) in document order, counting only those inside an element named
  // aParentTag when that is given; for an element that holds elements, the XML
  // between its tags. Empty when there is none or the text is not XML.
  virtual std::string GetValueTag(const std::string& aTag, const std::string& aXml,
                                  const std::string& aParentTag, int aIndex) = 0;
  // Namespace URI of the root element ("" for none); raise for text that is not XML.
  virtual std::string GetXMLNamespace(const std::string& aXml) = 0;
  virtual std::string GetNodeNamespaceURI(const std::string& aXml) = 0;
  // Value of the aIndex-th (from 0) attribute of the root element (namespace
  // declarations are not attributes); empty when out of range or not XML.
  virtual std::string GetXMLAttributeByIndex(const std::string& aXml, const std::string& aNamespace,
                                             int aIndex) = 0;
  // Keep the parsed text in the cache until removed (calls nest).
  virtual void PreAddXPathCache(const std::string& aXml) = 0;
  virtual void RemovePreAddedXPathCache(const std::string& aXml) = 0;
  // PreAddXPathCache of aXml, the aIndex-th (from 0) node XML that
  // XPathSelectNodeList(aFrom, aXpath, ..., aNamespace, false) gives: its tree
  // may then be copied from aFrom's instead of read again.
  virtual void PreAddXPathCacheOfNode(const std::string& aXml, const std::string& aFrom,
                                      const std::string& aXpath, const std::string& aNamespace, int aIndex) {
    (void)aFrom, (void)aXpath, (void)aNamespace, (void)aIndex;
    PreAddXPathCache(aXml);
  }

  // ---- text ----------------------------------------------------------------
  // Stray "&", "<" and ">" in text and attribute values become entities;
  // tags, comments, CDATA, declarations and the references XML knows without
  // a DTD (&lt; &gt; &amp; &quot; &apos; &#n; &#xh;) stay. A second pass
  // changes nothing.
  virtual std::string Escape(const std::string& aText) = 0;
  // Those references replaced by their characters; anything else left.
  virtual std::string Unescape(const std::string& aText) = 0;
  // Latin-1 letters lose their accents (ç -> c); º and ª become o and a.
  virtual std::string RemoveAccents(const std::string& aText) = 0;
  // The same, for the characters listed in aCharacters only.
  virtual std::string DynamicRemoveAccents(const std::string& aText, const std::string& aCharacters) = 0;
  // Escape of DynamicRemoveAccents; the utilities object does both in one pass.
  virtual std::string EscapeRemovingAccents(const std::string& aText, const std::string& aCharacters) {
    return Escape(DynamicRemoveAccents(aText, aCharacters));
  }
  virtual std::string RemoveBOM(const std::string& aXml) = 0;
  // Zeros on the left up to aLength characters; a longer text is kept.
  virtual std::string Czro(const std::string& aText, int aLength) = 0;
  virtual bool IsValidXml(const std::string& aXml) = 0;
  // Value of the first Name=Value line of that name (letter case ignored).
  virtual std::string GetValueParam(const std::string& aParams, const std::string& aParamName) = 0;
  // Pieces between the delimiters, empty ones included, nothing trimmed.
  virtual std::vector<std::string> ParseString(const std::string& aDelimitedText,
                                               const std::string& aDelimiter) = 0;

  // ---- files and paths -----------------------------------------------------
  // Text of a file: UTF-8, or Windows-1252 when it is not UTF-8; no BOM.
  // Failures raise EOSError.
  virtual std::string LoadFromFile(const std::string& aFilename) = 0;
  virtual std::string LoadFromFileUTF8(const std::string& aFilename) = 0;
  // Both write the text as UTF-8 without BOM, replacing the file.
  virtual void SaveToFile(const std::string& aContent, const std::string& aFilename) = 0;
  virtual void SaveToFileUtf8(const std::string& aContent, const std::string& aFilename) = 0;
  // Adds aContent as one line (CR LF).
  virtual void AppendToFile(const std::string& aContent, const std::string& aFilename) = 0;
  // Relative to the host program's folder (ExpandHostPath).
  virtual std::string ExpandPath(const std::string& aPath) = 0;
  // Native separators and exactly one at the end; empty stays empty.
  virtual std::string FixSlash(const std::string& aPath) = 0;
  virtual std::string GetSpecialDirectories(int aKind) = 0;  // 1: the user's temporary folder

  // ---- logs ----------------------------------------------------------------
  // id + "-" + time to the millisecond + process + sequence + "-" + aSufix +
  // ".xml"; different on every call. The id is made safe for a file name (no
  // separators, "..", control characters; at most 100 bytes).
  virtual std::string GetLogFileName(const std::string& aSufix, const std::string& aId) = 0;
  // name := the file part of aFilename, or GetLogFileName(aSufix, aId) when
  // empty. With SaveLogToFile: the content goes, as UTF-8 lines ended by CR
  // LF, to ExpandPath(aLogFolder) + name (the folder is created; an empty or
  // impossible folder raises EkroLogException), then OnLog(aSufix, aId, full
  // path). Always: OnLogContent(aSufix, aId, name, aContent).
  virtual void Log(const std::string& aContent, const std::string& aSufix, const std::string& aId,
                   const std::string& aFilename, const std::string& aLogFolder) = 0;
  // True for a new object.
  virtual bool SaveLogToFile() const = 0;
  virtual void SetSaveLogToFile(bool aValue) = 0;
  std::function<void(const std::string& aName, const std::string& aId, const std::string& aFilename)> OnLog;
  std::function<void(const std::string& aName, const std::string& aId, const std::string& aFilename,
                     const std::string& aContent)>
      OnLogContent;

  // ---- schemas -------------------------------------------------------------
  // Raise EkroNFeSchemaValidationException ("Validation Error: ...") when the
  // XML is invalid or not well-formed, EkroNFeSchemaNotFoundException when
  // there is no schema; ValidatorErrors then holds one line per error,
  // "Line n: message", CR LF between (empty after a success). aURI, when
  // given, must be the schema's target namespace. ValidateSchemaByDirectory
  // takes the schema that the root's xsi:schemaLocation names (its file name,
  // looked up in the folder; nothing is fetched), else the schema of the
  // folder that declares the root element (of the document's "versao" when
  // several do).
  virtual bool ValidateSchema(const std::string& aXml, const std::string& aURI,
                              const std::string& aXsdFileName) = 0;
  virtual bool ValidateSchemaByDirectory(const std::string& aXml, const std::string& aSchemaDirectory) = 0;
  virtual std::string ValidatorErrors() const = 0;

  // ---- encodings -----------------------------------------------------------
  virtual std::string GZipString(const std::string& aText) = 0;  // raw gzip bytes
  virtual std::string EncodeBase64(const std::string& aBytes) = 0;
  virtual std::string DecodeBase64(const std::string& aText) = 0;
  virtual std::string CompressBase64Gz(const std::string& aText) = 0;
  // aFlag: aSource is base64 (else the gzip bytes); aExtra: a file that also
  // receives the text. Damaged data, or more than kroVexaMaxInflatedSize,
  // raises EkroVexaUtilsException.
  virtual std::string DecompressBase64Gz(const std::string& aSource, bool aFlag,
                                         const std::string& aExtra) = 0;
  virtual std::string HashSha1Base64(const std::string& aText) = 0;
  // Keeps the written offset; none written: the machine's local offset; a
  // blank text gives TDateTime(); anything else raises EConvertError.
  virtual TDateTime XsdDateTimeToDateTime(const std::string& aText) = 0;

  // ---- checks and secrets --------------------------------------------------
  // Check digits; punctuation (. / -) allowed; repeated digits are invalid.
  virtual bool ValidateCNPJ(const std::string& aCNPJ) = 0;
  virtual bool ValidateCPF(const std::string& aCPF) = 0;
  // kroVexaSecretPrefix + base64(IV, AES-256-GCM text, tag) under the key
  // file (GetSecretKeyFile), made on first use; "" stays "". Decrypt gives a
  // value without the prefix back unchanged (files that keep it in the
  // clear) and raises EkroVexaUtilsException for an altered value.
  virtual std::string Encrypt(const std::string& aText) = 0;
  virtual std::string Decrypt(const std::string& aText) = 0;
};

// Makes the real utilities object.
std::unique_ptr<IkroVexaUtils> CreateVexaUtils();

// A failure of the utilities object itself (bad input to a member, damaged
// compressed or encrypted data). Writes no exception log.
class EkroVexaUtilsException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EkroVexaUtilsException"; }
};

// A document the schema refuses, or one that is not XML at all.
class EkroVexaSchemaValidationException : public EkroVexaUtilsException {
 public:
  using EkroVexaUtilsException::EkroVexaUtilsException;
  const char* ClassName() const noexcept override { return "EkroVexaSchemaValidationException"; }
};

// A schema file or folder that is not there.
class EkroVexaSchemaNotFoundException : public EkroVexaUtilsException {
 public:
  using EkroVexaUtilsException::EkroVexaUtilsException;
  const char* ClassName() const noexcept override { return "EkroVexaSchemaNotFoundException"; }
};

// A log folder that is empty or cannot be made.
class EkroVexaLogException : public EkroVexaUtilsException {
 public:
  using EkroVexaUtilsException::EkroVexaUtilsException;
  const char* ClassName() const noexcept override { return "EkroVexaLogException"; }
};

// Largest text DecompressBase64Gz inflates; anything larger is refused.
inline constexpr std::size_t kroVexaMaxInflatedSize = 64u * 1024u * 1024u;
// Prefix of the values that Encrypt writes.
inline constexpr const char* kroVexaSecretPrefix = "kroenc1:";

// Key file of Encrypt/Decrypt. Order: the process-wide setting, then the
// environment variable KRO_SECRET_KEY_FILE, then
// $XDG_CONFIG_HOME/kroNFe/secret.key (~/.config when XDG_CONFIG_HOME is unset).
void SetSecretKeyFile(const std::string& aPath);  // "" restores the default
std::string GetSecretKeyFile();

// The utilities object. Not shared between threads: each thread keeps its own
// (the XML cache lives in the object); compiled schemas are shared process-wide.
class TkroVexaUtils final : public IkroVexaUtils {
 public:
  TkroVexaUtils();
  ~TkroVexaUtils() override;
  TkroVexaUtils(const TkroVexaUtils&) = delete;
  TkroVexaUtils& operator=(const TkroVexaUtils&) = delete;

  bool XPathSelectSingleNode(const std::string& aXml, const std::string& aXpath, std::string& aValue,
                             const std::string& aNamespace, bool aTextContent) override;
  bool XPathSelectNodes(const std::string& aXml, const std::string& aXpath, std::string& aNodesXml,
                        const std::string& aNamespace, bool aTextContent) override;
  bool XPathSelectNodeList(const std::string& aXml, const std::string& aXpath,
                           std::vector<std::string>& aNodes, const std::string& aNamespace,
                           bool aTextContent) override;
  bool XPathSelectNodeListAt(const std::string& aXml, const std::string& aContext, int aIndex,
                             const std::string& aXpath, std::vector<std::string>& aNodes,
                             const std::string& aNamespace, bool aTextContent) override;
  std::string GetValueTag(const std::string& aTag, const std::string& aXml, const std::string& aParentTag,
                          int aIndex) override;
  std::string GetXMLNamespace(const std::string& aXml) override;
  std::string GetNodeNamespaceURI(const std::string& aXml) override;
  std::string GetXMLAttributeByIndex(const std::string& aXml, const std::string& aNamespace,
                                     int aIndex) override;
  void PreAddXPathCache(const std::string& aXml) override;
  void RemovePreAddedXPathCache(const std::string& aXml) override;
  void PreAddXPathCacheOfNode(const std::string& aXml, const std::string& aFrom, const std::string& aXpath,
                              const std::string& aNamespace, int aIndex) override;

  std::string Escape(const std::string& aText) override;
  std::string Unescape(const std::string& aText) override;
  std::string RemoveAccents(const std::string& aText) override;
  std::string DynamicRemoveAccents(const std::string& aText, const std::string& aCharacters) override;
  std::string EscapeRemovingAccents(const std::string& aText, const std::string& aCharacters) override;
  std::string RemoveBOM(const std::string& aXml) override;
  std::string Czro(const std::string& aText, int aLength) override;
  bool IsValidXml(const std::string& aXml) override;
  std::string GetValueParam(const std::string& aParams, const std::string& aParamName) override;
  std::vector<std::string> ParseString(const std::string& aDelimitedText,
                                       const std::string& aDelimiter) override;

  std::string LoadFromFile(const std::string& aFilename) override;
  std::string LoadFromFileUTF8(const std::string& aFilename) override;
  void SaveToFile(const std::string& aContent, const std::string& aFilename) override;
  void SaveToFileUtf8(const std::string& aContent, const std::string& aFilename) override;
  void AppendToFile(const std::string& aContent, const std::string& aFilename) override;
  std::string ExpandPath(const std::string& aPath) override;
  std::string FixSlash(const std::string& aPath) override;
  std::string GetSpecialDirectories(int aKind) override;

  std::string GetLogFileName(const std::string& aSufix, const std::string& aId) override;
  void Log(const std::string& aContent, const std::string& aSufix, const std::string& aId,
           const std::string& aFilename, const std::string& aLogFolder) override;
  bool SaveLogToFile() const override { return FSaveLogToFile; }
  void SetSaveLogToFile(bool aValue) override { FSaveLogToFile = aValue; }

  bool ValidateSchema(const std::string& aXml, const std::string& aURI,
                      const std::string& aXsdFileName) override;
  bool ValidateSchemaByDirectory(const std::string& aXml, const std::string& aSchemaDirectory) override;
  std::string ValidatorErrors() const override { return FValidatorErrors; }

  std::string GZipString(const std::string& aText) override;
  std::string EncodeBase64(const std::string& aBytes) override;
  std::string DecodeBase64(const std::string& aText) override;
  std::string CompressBase64Gz(const std::string& aText) override;
  std::string DecompressBase64Gz(const std::string& aSource, bool aFlag, const std::string& aExtra) override;
  std::string HashSha1Base64(const std::string& aText) override;
  TDateTime XsdDateTimeToDateTime(const std::string& aText) override;

  bool ValidateCNPJ(const std::string& aCNPJ) override;
  bool ValidateCPF(const std::string& aCPF) override;
  std::string Encrypt(const std::string& aText) override;
  std::string Decrypt(const std::string& aText) override;

  struct TDocCache;  // parsed documents, kept per object

 private:
  std::unique_ptr<TDocCache> FDocs;
  bool FSaveLogToFile = true;
  std::string FValidatorErrors;
};

}  // namespace kro
