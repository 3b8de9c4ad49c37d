// The utilities object of the Vexa layer: XML reading and XPath, schema
// validation, text, files, logs, encodings, check digits and secrets.
// Components hold it through IkroVexaUtils so that tests can hand them a fake.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/kroVclDateTime.h"

namespace kro {

class IkroVexaUtils {
 public:
  virtual ~IkroVexaUtils() = default;

  // ---- XML reading ---------------------------------------------------------
  // aNamespace holds prefix declarations as text, e.g.
  // xmlns:vlx="http://www.portalfiscal.inf.br/nfe" (several may be given,
  // separated by blanks). aTextContent: the text content instead of the node XML.
  // Node XML carries the namespace declarations in scope and no XML declaration.
  virtual bool XPathSelectSingleNode(const std::string& aXml, const std::string& aXpath, std::string& aValue,
                                     const std::string& aNamespace, bool aTextContent) = 0;
  // Every selected node, one a line (CR LF between them).
  virtual bool XPathSelectNodes(const std::string& aXml, const std::string& aXpath, std::string& aNodesXml,
                                const std::string& aNamespace, bool aTextContent) = 0;
  // The same selection as a list, for node XML that itself holds line breaks.
  virtual bool XPathSelectNodeList(const std::string& aXml, const std::string& aXpath,
                                   std::vector<std::string>& aNodes, const std::string& aNamespace,
                                   bool aTextContent) = 0;
  virtual std::string GetValueTag(const std::string& aTag, const std::string& aXml, const std::string& aParentTag,
                                  int aIndex) = 0;
  virtual std::string GetXMLNamespace(const std::string& aXml) = 0;
  virtual std::string GetNodeNamespaceURI(const std::string& aXml) = 0;
  virtual std::string GetXMLAttributeByIndex(const std::string& aXml, const std::string& aNamespace, int aIndex) = 0;
  virtual void PreAddXPathCache(const std::string& aXml) = 0;
  virtual void RemovePreAddedXPathCache(const std::string& aXml) = 0;

  // ---- text ----------------------------------------------------------------
  virtual std::string Escape(const std::string& aText) = 0;
  virtual std::string Unescape(const std::string& aText) = 0;
  virtual std::string RemoveAccents(const std::string& aText) = 0;
  virtual std::string DynamicRemoveAccents(const std::string& aText, const std::string& aCharacters) = 0;
  virtual std::string RemoveBOM(const std::string& aXml) = 0;
  virtual std::string Czro(const std::string& aText, int aLength) = 0;
  virtual bool IsValidXml(const std::string& aXml) = 0;
  virtual std::string GetValueParam(const std::string& aParams, const std::string& aParamName) = 0;
  virtual std::vector<std::string> ParseString(const std::string& aDelimitedText, const std::string& aDelimiter) = 0;

  // ---- files and paths -----------------------------------------------------
  virtual std::string LoadFromFile(const std::string& aFilename) = 0;
  virtual std::string LoadFromFileUTF8(const std::string& aFilename) = 0;
  virtual void SaveToFile(const std::string& aContent, const std::string& aFilename) = 0;
  virtual void SaveToFileUtf8(const std::string& aContent, const std::string& aFilename) = 0;
  virtual void AppendToFile(const std::string& aContent, const std::string& aFilename) = 0;
  virtual std::string ExpandPath(const std::string& aPath) = 0;
  virtual std::string FixSlash(const std::string& aPath) = 0;
  virtual std::string GetSpecialDirectories(int aKind) = 0;  // 1: the user's temporary folder

  // ---- logs ----------------------------------------------------------------
  virtual std::string GetLogFileName(const std::string& aSufix, const std::string& aId) = 0;
  virtual void Log(const std::string& aContent, const std::string& aSufix, const std::string& aId,
                   const std::string& aFilename, const std::string& aLogFolder) = 0;
  virtual bool SaveLogToFile() const = 0;
  virtual void SetSaveLogToFile(bool aValue) = 0;
  std::function<void(const std::string& aName, const std::string& aId, const std::string& aFilename)> OnLog;
  std::function<void(const std::string& aName, const std::string& aId, const std::string& aFilename,
                     const std::string& aContent)>
      OnLogContent;

  // ---- schemas -------------------------------------------------------------
  // Raise when the XML is invalid; ValidatorErrors then holds one line per error.
  virtual bool ValidateSchema(const std::string& aXml, const std::string& aURI, const std::string& aXsdFileName) = 0;
  virtual bool ValidateSchemaByDirectory(const std::string& aXml, const std::string& aSchemaDirectory) = 0;
  virtual std::string ValidatorErrors() const = 0;

  // ---- encodings -----------------------------------------------------------
  virtual std::string GZipString(const std::string& aText) = 0;  // raw gzip bytes
  virtual std::string EncodeBase64(const std::string& aBytes) = 0;
  virtual std::string DecodeBase64(const std::string& aText) = 0;
  virtual std::string CompressBase64Gz(const std::string& aText) = 0;
  virtual std::string DecompressBase64Gz(const std::string& aSource, bool aFlag, const std::string& aExtra) = 0;
  virtual std::string HashSha1Base64(const std::string& aText) = 0;
  virtual TDateTime XsdDateTimeToDateTime(const std::string& aText) = 0;

  // ---- checks and secrets --------------------------------------------------
  virtual bool ValidateCNPJ(const std::string& aCNPJ) = 0;
  virtual bool ValidateCPF(const std::string& aCPF) = 0;
  virtual std::string Encrypt(const std::string& aText) = 0;
  virtual std::string Decrypt(const std::string& aText) = 0;
};

// Makes the real utilities object.
std::unique_ptr<IkroVexaUtils> CreateVexaUtils();

}  // namespace kro
