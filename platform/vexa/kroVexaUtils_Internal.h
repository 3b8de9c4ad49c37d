// Pieces shared by the source files of TkroVexaUtils; not installed for hosts
// to use (it names libxml2 types).
#pragma once

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/vexa/kroVexaUtils.h"

namespace kro::vexa {

struct TXmlDocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

// Most attributes, and namespace declarations, one element of an outside text
// may carry: the parser's checks for duplicates cost the square of their
// number (declarations far less each), and no real document comes near these.
inline constexpr std::size_t kMaxAttributesPerElement = 256;
inline constexpr std::size_t kMaxNamespacesPerElement = 8192;
// One pass over the text, before any parse: false when an element carries
// more of either than its limit.
bool AttributesWithinLimit(std::string_view aText);

// Parses text that comes from outside: no network, no DTD, no entity
// substitution, nothing external read at all; the text is taken as UTF-8
// whatever its declaration says. Returns null when the text is not
// well-formed or an element carries more attributes than the limit; aError
// then says why, with the line.
TXmlDoc ParseOutsideXml(std::string_view aText, std::string* aError = nullptr);
// A document of its own holding a copy of an element of another, as reading
// that element's node XML would give it; null when that might not hold (a
// document type declaration, whose entities the copy would lose).
TXmlDoc CopyAsDocument(xmlNodePtr aElement);

// Text of a node with entity references left out: an outside text must not
// grow by their expansion.
std::string NodeText(xmlNodePtr aNode);

// Base64 on one line, no breaks; aBytes under 1.5 GiB.
std::string Base64(std::string_view aBytes);

// Appends text as XML (or HTML) content or attribute value: markup characters
// and line breaks as references, so that it reads back the same; control
// characters XML 1.0 cannot carry are left out.
void AppendXmlEscaped(std::string& aOut, std::string_view aText);

// XML of one node with no declaration; aInScope adds the namespace
// declarations its subtree uses that an ancestor declares.
std::string DumpNode(xmlNodePtr aNode, bool aInScope);

// Turns the line breaks of serialised XML into character references (or, in
// CDATA sections, into split sections), so that it reads back the same.
std::string XmlOnOneLine(std::string_view aXml);

}  // namespace kro::vexa

namespace kro {

// Parsed documents of one utilities object, keyed by their text. Bounded in
// number and size, except the texts pinned by PreAddXPathCache. A text is
// kept from its second parse on: most are read once, and keeping those would
// only cost a copy and push out the ones read again.
struct TkroVexaUtils::TDocCache {
  static constexpr std::size_t MaxEntries = 16;
  static constexpr std::size_t MaxBytes = 32u * 1024u * 1024u;

  // What walks of a kept document learn of it; it goes with the document.
  struct TMemo;
  struct TEntry {
    vexa::TXmlDoc Doc;
    int Pins = 0;
    std::uint64_t LastUse = 0;
    std::shared_ptr<TMemo> Memo;  // after Doc: it points into it
  };

  // A document for reading: borrowed from the cache, or owned when the text
  // was too large to keep.
  struct TRef {
    xmlDocPtr Doc = nullptr;
    vexa::TXmlDoc Owned;
    TEntry* Kept = nullptr;  // the cache's entry of a borrowed document
    explicit operator bool() const { return Doc != nullptr; }
  };

  TRef Get(const std::string& aText, std::string* aError = nullptr);
  // aMake, when given, builds the tree instead of a parse of aText (null: parse).
  void Pin(const std::string& aText, const std::function<vexa::TXmlDoc()>& aMake = {});
  void Unpin(const std::string& aText);
  std::size_t Count() const { return FEntries.size(); }

 private:
  void Evict(const std::string* aKeep);

  std::unordered_map<std::string, TEntry> FEntries;
  std::array<std::size_t, 2 * MaxEntries> FSeenOnce{};  // hashes of texts parsed once, newest last
  std::size_t FSeenNext = 0;
  std::uint64_t FTick = 0;
  std::size_t FUnpinnedBytes = 0;
};

}  // namespace kro
