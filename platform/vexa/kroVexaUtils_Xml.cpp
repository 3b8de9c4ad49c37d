// XML reading of TkroVexaUtils: parsing of outside text, the document cache,
// XPath selections and the small tree readers.
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

namespace {

constexpr int kOutsideParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_NOXINCNODE |
    XML_PARSE_COMPACT;  // read-only trees: short texts kept inside their nodes

std::string ErrorText(const xmlError* err) {
  if (!err || !err->message) return "unknown error";
  std::string msg = Trim(err->message);
  if (err->line > 0) return Format("line %d: %s", {err->line, msg});
  return msg;
}

std::string FromXmlChar(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

void AppendText(xmlNodePtr first, std::string& out) {
  for (xmlNodePtr n = first; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      AppendText(n->children, out);
    }
  }
}

// Text of a node. Entity references stay unexpanded (they would give an
// outside text a way to blow up in size), so this is not xmlNodeGetContent.
std::string NodeContent(xmlNodePtr node) {
  std::string out;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      AppendText(node->children, out);
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      if (node->content) out = reinterpret_cast<const char*>(node->content);
      break;
    default:
      break;
  }
  return out;
}

// The namespaces the names of a subtree's elements and attributes are in.
void CollectUsedNs(xmlNodePtr node, std::vector<xmlNsPtr>& used) {
  auto add = [&](xmlNsPtr ns) {
    if (ns && std::find(used.begin(), used.end(), ns) == used.end()) used.push_back(ns);
  };
  add(node->ns);
  for (xmlAttrPtr a = node->properties; a; a = a->next) add(a->ns);
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) CollectUsedNs(c, used);
}

// Written as UTF-8 straight into the buffer: the tree's text is UTF-8
// already, and an encoder would only copy it once more.
std::string Serialise(xmlNodePtr node) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw EkroVexaUtilsException("Out of memory while writing XML");
  xmlOutputBufferPtr output = xmlOutputBufferCreateBuffer(buf, nullptr);
  if (!output) {
    xmlBufferFree(buf);
    throw EkroVexaUtilsException("Out of memory while writing XML");
  }
  xmlNodeDumpOutput(output, node->doc, node, 0, 0, "UTF-8");
  const bool failed = xmlOutputBufferClose(output) < 0;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                  static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  if (failed) throw EkroVexaUtilsException("Out of memory while writing XML");
  return out;
}

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

bool HasElementChildren(xmlNodePtr node) {
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

}  // namespace

namespace vexa {

bool AttributesWithinLimit(std::string_view aText) {
  const std::size_t n = aText.size();
  // Index after the first aEnd from aFrom on; the end of the text when none.
  auto skipPast = [&](std::size_t aFrom, std::string_view aEnd) {
    const std::size_t p = aText.find(aEnd, aFrom);
    return p == std::string_view::npos ? n : p + aEnd.size();
  };
  std::size_t i = 0;
  while ((i = aText.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = aText.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
    } else {
      // A tag or a declaration: its end is the first ">" outside quotes (and,
      // for a document type, outside its internal subset).
      const bool startTag = i + 1 < n && aText[i + 1] != '/' && aText[i + 1] != '!';
      std::size_t attributes = 0, declarations = 0;
      int subset = 0;
      char quote = 0;
      // Only these characters change anything inside a tag.
      static constexpr auto kEspecial = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("<\"'[]=>")) t[c] = true;
        return t;
      }();
      for (++i; i < n; ++i) {
        if (quote) {
          const std::size_t fim = aText.find(quote, i);
          if (fim == std::string_view::npos) {
            i = n;
            break;
          }
          i = fim;
          quote = 0;
          continue;
        }
        while (i < n && !kEspecial[static_cast<unsigned char>(aText[i])]) ++i;
        if (i == n) break;
        const char c = aText[i];
        if (c == '<' && subset > 0 && aText.substr(i).starts_with("<!--")) {
          i = skipPast(i + 4, "-->") - 1;  // a quote in a comment of the subset opens nothing
        } else if (c == '<' && subset > 0 && aText.substr(i).starts_with("<?")) {
          i = skipPast(i + 2, "?>") - 1;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++subset;
        } else if (c == ']') {
          --subset;
        } else if (c == '=' && startTag) {
          std::size_t e = i, b;
          while (e > 0 && std::isspace(static_cast<unsigned char>(aText[e - 1]))) --e;
          for (b = e; b > 0 && !std::isspace(static_cast<unsigned char>(aText[b - 1])) &&
                      aText[b - 1] != '"' && aText[b - 1] != '\'' && aText[b - 1] != '<';
               --b) {
          }
          const std::string_view name = aText.substr(b, e - b);
          if (name == "xmlns" || name.starts_with("xmlns:") ? ++declarations > kMaxNamespacesPerElement
                                                            : ++attributes > kMaxAttributesPerElement)
            return false;
        } else if (c == '>' && subset <= 0) {
          break;
        }
      }
    }
  }
  return true;
}

TXmlDoc ParseOutsideXml(std::string_view aText, std::string* aError) {
  // Leading blanks and a byte-order mark before the declaration are tolerated.
  std::size_t start = 0;
  while (start < aText.size()) {
    if (aText.compare(start, 3, "\xEF\xBB\xBF") == 0) {
      start += 3;
    } else if (aText[start] == ' ' || aText[start] == '\t' || aText[start] == '\r' || aText[start] == '\n') {
      ++start;
    } else {
      break;
    }
  }
  std::string_view text = aText.substr(start);
  if (text.empty()) {
    if (aError) *aError = "empty text";
    return nullptr;
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    if (aError) *aError = "text too large";
    return nullptr;
  }
  if (!AttributesWithinLimit(text)) {
    if (aError)
      *aError =
          Format("an element with more than %d attributes or %d namespace declarations",
                 {static_cast<int>(kMaxAttributesPerElement), static_cast<int>(kMaxNamespacesPerElement)});
    return nullptr;
  }
  TVexaNoExternalScope noExternal;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw EkroVexaUtilsException("Out of memory while reading XML");
  TXmlDoc doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                kOutsideParseOptions));
  if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc.get())) {
    if (aError) *aError = ErrorText(xmlCtxtGetLastError(ctxt));
    doc.reset();
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

std::string NodeText(xmlNodePtr aNode) { return aNode ? NodeContent(aNode) : std::string(); }

namespace {

// aUse() while the element carries, after its own, the declarations of its
// ancestors that its subtree uses: what its node XML declares.
template <class F>
auto WithDeclarationsInScope(xmlNodePtr aNode, F&& aUse) {
  // Only what the subtree uses and does not declare itself: an answer may
  // declare thousands of prefixes on its root, and each node read would carry
  // them all. In the order the ancestors declare them, nearest first.
  std::vector<xmlNsPtr> used;
  CollectUsedNs(aNode, used);
  std::vector<xmlNsPtr> missing;
  for (xmlNodePtr a = aNode->parent; a && a->type == XML_ELEMENT_NODE && missing.size() < used.size();
       a = a->parent)
    for (xmlNsPtr ns = a->nsDef; ns; ns = ns->next)
      if (std::find(used.begin(), used.end(), ns) != used.end()) missing.push_back(ns);
  if (missing.empty()) return aUse();
  // The declarations of the ancestors are lent to the node while it is
  // used and taken back at once: no copy of the subtree is made.
  xmlNsPtr first = nullptr;
  xmlNsPtr last = nullptr;
  for (xmlNsPtr ns : missing) {
    xmlNsPtr decl = xmlNewNs(nullptr, ns->href, ns->prefix);
    if (!decl) {
      xmlFreeNsList(first);
      throw EkroVexaUtilsException("Out of memory while writing XML");
    }
    (last ? last->next : first) = decl;
    last = decl;
  }
  // Appended after the node's own declarations, as a copy would write them.
  xmlNsPtr ownTail = aNode->nsDef;
  while (ownTail && ownTail->next) ownTail = ownTail->next;
  struct TLend {
    xmlNodePtr node;
    xmlNsPtr ownTail;
    xmlNsPtr lent;
    ~TLend() {
      if (ownTail) {
        ownTail->next = nullptr;
      } else {
        node->nsDef = nullptr;
      }
      xmlFreeNsList(lent);
    }
  } lend{aNode, ownTail, first};
  (ownTail ? ownTail->next : aNode->nsDef) = first;
  return aUse();
}

}  // namespace

std::string DumpNode(xmlNodePtr aNode, bool aInScope) {
  if (!aNode) return {};
  if (aNode->type == XML_DOCUMENT_NODE) {
    aNode = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(aNode));
    if (!aNode) return {};
  }
  if (aNode->type == XML_ATTRIBUTE_NODE) return NodeContent(aNode);
  if (!aInScope || aNode->type != XML_ELEMENT_NODE) return Serialise(aNode);
  return WithDeclarationsInScope(aNode, [&] { return Serialise(aNode); });
}

TXmlDoc CopyAsDocument(xmlNodePtr aElement) {
  if (!aElement || aElement->type != XML_ELEMENT_NODE || !aElement->doc || aElement->doc->intSubset ||
      aElement->doc->extSubset)
    return nullptr;
  TXmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
  // Names come from the source's dictionary, as a parse takes them from its
  // own: no string of its own per node to make and free.
  if (doc && aElement->doc->dict) {
    doc->dict = aElement->doc->dict;
    xmlDictReference(doc->dict);
  }
  // The copy's root declares what the node XML declares, in its order.
  xmlNodePtr copy =
      doc ? WithDeclarationsInScope(aElement, [&] { return xmlDocCopyNode(aElement, doc.get(), 1); })
          : nullptr;
  if (!copy) throw EkroVexaUtilsException("Out of memory while reading XML");
  xmlDocSetRootElement(doc.get(), copy);
  return doc;
}

std::string XmlOnOneLine(std::string_view aXml) {
  if (aXml.find_first_of("\r\n") == std::string_view::npos) return std::string(aXml);
  std::string out;
  out.reserve(aXml.size() + 64);
  std::size_t i = 0;
  auto copyUntil = [&](std::string_view end, bool cdata) {
    std::size_t stop = aXml.find(end, i);
    stop = (stop == std::string_view::npos) ? aXml.size() : stop + end.size();
    for (; i < stop; ++i) {
      char c = aXml[i];
      if (c == '\n' || c == '\r') {
        if (cdata) {
          out += c == '\n' ? "]]>&#10;<![CDATA[" : "]]>&#13;<![CDATA[";
        } else {
          out += ' ';  // comments and processing instructions
        }
      } else {
        out += c;
      }
    }
  };
  while (i < aXml.size()) {
    if (aXml.compare(i, 4, "<!--") == 0) {
      copyUntil("-->", false);
    } else if (aXml.compare(i, 9, "<![CDATA[") == 0) {
      out += "<![CDATA[";
      i += 9;
      copyUntil("]]>", true);
    } else if (aXml.compare(i, 2, "<?") == 0) {
      copyUntil("?>", false);
    } else {
      char c = aXml[i++];
      if (c == '\n') {
        out += "&#10;";
      } else if (c == '\r') {
        out += "&#13;";
      } else {
        out += c;
      }
    }
  }
  return out;
}

void AppendXmlEscaped(std::string& aOut, std::string_view aText) {
  // Plain runs go in whole: most values have nothing to escape.
  const char* p = aText.data();
  const char* const fim = p + aText.size();
  while (p < fim) {
    const char* q = p;
    while (q < fim && static_cast<unsigned char>(*q) >= 0x20 && *q != '&' && *q != '<' && *q != '>' &&
           *q != '"')
      ++q;
    aOut.append(p, q);
    if (q == fim) break;
    switch (*q) {
      case '&':
        aOut += "&amp;";
        break;
      case '<':
        aOut += "&lt;";
        break;
      case '>':
        aOut += "&gt;";
        break;
      case '"':
        aOut += "&quot;";
        break;
      case '\r':
        aOut += "&#13;";
        break;
      case '\n':
        aOut += "&#10;";
        break;
      case '\t':
        aOut += "&#9;";
        break;
      default:
        break;  // other control characters are left out
    }
    p = q + 1;
  }
}

}  // namespace vexa

// ---- document cache ----------------------------------------------------------

TkroVexaUtils::TDocCache::TRef TkroVexaUtils::TDocCache::Get(const std::string& aText, std::string* aError) {
  TRef ref;
  if (auto it = FEntries.find(aText); it != FEntries.end()) {
    it->second.LastUse = ++FTick;
    ref.Doc = it->second.Doc.get();
    ref.Kept = &it->second;
    return ref;
  }
  vexa::TXmlDoc doc = vexa::ParseOutsideXml(aText, aError);
  if (!doc) return ref;
  const std::size_t hash = std::hash<std::string_view>{}(aText);
  const bool again = std::find(FSeenOnce.begin(), FSeenOnce.end(), hash) != FSeenOnce.end();
  if (!again) FSeenOnce[FSeenNext++ % FSeenOnce.size()] = hash;
  if (!again || aText.size() > MaxBytes) {
    ref.Doc = doc.get();
    ref.Owned = std::move(doc);
    return ref;
  }
  auto [it, inserted] = FEntries.try_emplace(aText);
  it->second.Doc = std::move(doc);
  it->second.LastUse = ++FTick;
  FUnpinnedBytes += aText.size();
  ref.Doc = it->second.Doc.get();
  ref.Kept = &it->second;
  Evict(&it->first);
  return ref;
}

void TkroVexaUtils::TDocCache::Evict(const std::string* aKeep) {
  for (;;) {
    std::size_t unpinned = 0;
    auto oldest = FEntries.end();
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
      if (it->second.Pins > 0) continue;
      ++unpinned;
      if (aKeep && &it->first == aKeep) continue;
      if (oldest == FEntries.end() || it->second.LastUse < oldest->second.LastUse) oldest = it;
    }
    if ((unpinned <= MaxEntries && FUnpinnedBytes <= MaxBytes) || oldest == FEntries.end()) return;
    FUnpinnedBytes -= oldest->first.size();
    FEntries.erase(oldest);
  }
}

void TkroVexaUtils::TDocCache::Pin(const std::string& aText, const std::function<vexa::TXmlDoc()>& aMake) {
  auto it = FEntries.find(aText);
  if (it == FEntries.end()) {
    vexa::TXmlDoc doc = aMake ? aMake() : nullptr;
    if (!doc) doc = vexa::ParseOutsideXml(aText);
    if (!doc) return;  // nothing to speed up
    it = FEntries.try_emplace(aText).first;
    it->second.Doc = std::move(doc);
  } else if (it->second.Pins == 0) {
    FUnpinnedBytes -= aText.size();
  }
  ++it->second.Pins;
  it->second.LastUse = ++FTick;
}

void TkroVexaUtils::TDocCache::Unpin(const std::string& aText) {
  auto it = FEntries.find(aText);
  if (it == FEntries.end() || it->second.Pins == 0) return;
  if (--it->second.Pins == 0) {
    FUnpinnedBytes += aText.size();
    Evict(nullptr);
  }
}

// ---- XPath -------------------------------------------------------------------

namespace {

using TNamespaces = std::vector<std::pair<std::string, std::string>>;

bool IsNameChar(char c, bool first) {
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalpha(u) || c == '_' || u >= 0x80) return true;
  return !first && (std::isdigit(u) || c == '-' || c == '.');
}

// Prefix bindings out of declarations written as in a start tag.
TNamespaces ParseNamespaceDecls(const std::string& aDecls) {
  TNamespaces out;
  std::size_t i = 0;
  const std::size_t n = aDecls.size();
  auto skipBlanks = [&] {
    while (i < n && (aDecls[i] == ' ' || aDecls[i] == '\t' || aDecls[i] == '\r' || aDecls[i] == '\n')) ++i;
  };
  auto fail = [&]() -> TNamespaces {
    throw EkroVexaUtilsException(Format("Invalid namespace declaration: %s", {aDecls}));
  };
  for (;;) {
    skipBlanks();
    if (i >= n) break;
    if (aDecls.compare(i, 5, "xmlns") != 0) return fail();
    i += 5;
    std::string prefix;
    if (i < n && aDecls[i] == ':') {
      ++i;
      std::size_t b = i;
      while (i < n && IsNameChar(aDecls[i], i == b)) ++i;
      if (i == b) return fail();
      prefix = aDecls.substr(b, i - b);
    }
    skipBlanks();
    if (i >= n || aDecls[i] != '=') return fail();
    ++i;
    skipBlanks();
    if (i >= n || (aDecls[i] != '"' && aDecls[i] != '\'')) return fail();
    char quote = aDecls[i++];
    std::size_t end = aDecls.find(quote, i);
    if (end == std::string::npos) return fail();
    std::string uri = aDecls.substr(i, end - i);
    i = end + 1;
    // A default-namespace declaration binds no XPath prefix.
    if (!prefix.empty()) out.emplace_back(std::move(prefix), std::move(uri));
  }
  return out;
}

struct TXPathErrors {
  std::string First;
  static void Handler(void* user, xmlErrorPtr err) {
    auto* self = static_cast<TXPathErrors*>(user);
    if (self->First.empty() && err && err->message) self->First = Trim(err->message);
  }
};

struct TXPathCtxtFree {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct TXPathObjFree {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};
struct TXPathCompFree {
  void operator()(xmlXPathCompExprPtr p) const { xmlXPathFreeCompExpr(p); }
};

// The nodes an expression selects, in document order; null when the
// expression gives no node-set.
std::unique_ptr<xmlXPathObject, TXPathObjFree> Evaluate(xmlDocPtr doc, const std::string& aXpath,
                                                        const std::string& aNamespace,
                                                        xmlNodePtr aContext = nullptr) {
  TNamespaces bindings = ParseNamespaceDecls(aNamespace);
  std::unique_ptr<xmlXPathContext, TXPathCtxtFree> ctx(xmlXPathNewContext(doc));
  if (!ctx) throw EkroVexaUtilsException("Out of memory while evaluating XPath");
  TXPathErrors errors;
  ctx->error = &TXPathErrors::Handler;
  ctx->userData = &errors;
  ctx->node = aContext ? aContext : reinterpret_cast<xmlNodePtr>(doc);
  for (const auto& [prefix, uri] : bindings)
    xmlXPathRegisterNs(ctx.get(), BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
  std::unique_ptr<xmlXPathCompExpr, TXPathCompFree> comp(
      xmlXPathCtxtCompile(ctx.get(), BAD_CAST aXpath.c_str()));
  std::unique_ptr<xmlXPathObject, TXPathObjFree> result;
  if (comp) result.reset(xmlXPathCompiledEval(comp.get(), ctx.get()));
  if (!comp || !result)
    throw EkroVexaUtilsException(
        Format("Invalid XPath expression \"%s\": %s",
               {aXpath, errors.First.empty() ? std::string("error") : errors.First}));
  if (result->type != XPATH_NODESET) return nullptr;
  return result;
}

// The entries of one selected node.
void AddEntries(xmlNodePtr node, bool aTextContent, bool aOneLine, std::vector<std::string>& out) {
  auto asXml = [&](xmlNodePtr n) {
    std::string xml = vexa::DumpNode(n, true);
    return aOneLine ? vexa::XmlOnOneLine(xml) : xml;
  };
  if (!aTextContent) {
    out.push_back(node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE
                      ? asXml(node)
                      : vexa::DumpNode(node, false));
    return;
  }
  if (node->type == XML_DOCUMENT_NODE) node = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
  if (!node) return;
  if (node->type != XML_ELEMENT_NODE || !HasElementChildren(node)) {
    out.push_back(NodeContent(node));
    return;
  }
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.push_back(asXml(c));
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      std::string text = NodeContent(c);
      if (!IsBlank(text)) out.push_back(std::move(text));
    }
  }
}

// Questions a walk of the tree answers as the XPath engine does, without a
// node-set of every element and a string per predicate: the elements of one
// name in any namespace, //*[local-name()="name"] (either quote), or in one,
// //p:name; "descendant-or-self::" instead of "//" asks it of the context
// node and what it holds. Callers ask them of whole notes.
struct TWalk {
  bool FromRoot = false;
  bool AnyNamespace = false;
  std::string_view Name;
  std::string Uri;
};

bool IsAsciiName(std::string_view aName) {
  if (aName.empty()) return false;
  for (std::size_t i = 0; i < aName.size(); ++i)
    if (!IsNameChar(aName[i], i == 0) || static_cast<unsigned char>(aName[i]) >= 0x80) return false;
  return true;
}

std::optional<TWalk> WalkOf(std::string_view aXpath, const TNamespaces& aBindings) {
  TWalk w;
  constexpr std::string_view kRoot = "//", kHere = "descendant-or-self::", kAny = "*[local-name()=";
  if (aXpath.substr(0, kRoot.size()) == kRoot) {
    w.FromRoot = true;
    aXpath.remove_prefix(kRoot.size());
  } else if (aXpath.substr(0, kHere.size()) == kHere) {
    aXpath.remove_prefix(kHere.size());
  } else {
    return std::nullopt;
  }
  if (aXpath.substr(0, kAny.size()) == kAny) {
    aXpath.remove_prefix(kAny.size());
    if (aXpath.size() < 4 || aXpath.back() != ']') return std::nullopt;
    aXpath.remove_suffix(1);
    const char quote = aXpath.front();
    if ((quote != '"' && quote != '\'') || aXpath.back() != quote) return std::nullopt;
    w.AnyNamespace = true;
    w.Name = aXpath.substr(1, aXpath.size() - 2);
    return IsAsciiName(w.Name) ? std::optional<TWalk>(w) : std::nullopt;
  }
  const std::size_t colon = aXpath.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = aXpath.substr(0, colon);
  w.Name = aXpath.substr(colon + 1);
  if (!IsAsciiName(prefix) || !IsAsciiName(w.Name)) return std::nullopt;
  // An unbound prefix is the engine's to refuse.
  for (const auto& [p, uri] : aBindings)
    if (p == prefix) w.Uri = uri;
  for (const auto& [p, uri] : aBindings)
    if (p == prefix) return w;
  return std::nullopt;
}

bool WalkMatches(xmlNodePtr aNode, const TWalk& aWalk) {
  if (aNode->type != XML_ELEMENT_NODE || aWalk.Name != reinterpret_cast<const char*>(aNode->name))
    return false;
  return aWalk.AnyNamespace ||
         (aNode->ns && aNode->ns->href && aWalk.Uri == reinterpret_cast<const char*>(aNode->ns->href));
}

// The matching elements from aFirst and its siblings down, in document order.
void WalkFrom(xmlNodePtr aFirst, const TWalk& aWalk, bool aFirstOnly, std::vector<xmlNodePtr>& aOut) {
  for (xmlNodePtr n = aFirst; n && !(aFirstOnly && !aOut.empty()); n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (WalkMatches(n, aWalk)) aOut.push_back(n);
    WalkFrom(n->children, aWalk, aFirstOnly, aOut);
  }
}

}  // namespace

// A kept document walked again (a large note asked for its items, payments,
// duplicates, ... one after another) is walked once more to list its elements
// by name; later walks read the list.
struct TkroVexaUtils::TDocCache::TMemo {
  int Walks = 0;
  bool Listed = false;
  // Elements by local name, in the order a walk from the document meets them.
  std::unordered_map<std::string_view, std::vector<xmlNodePtr>> ByName;

  void List(xmlNodePtr aFirst) {
    for (xmlNodePtr n = aFirst; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      ByName[reinterpret_cast<const char*>(n->name)].push_back(n);
      List(n->children);
    }
  }
};

namespace {

// Whether a walk from the document reaches aNode: elements all the way up.
bool Walkable(xmlDocPtr aDoc, xmlNodePtr aNode) {
  for (xmlNodePtr n = aNode; n; n = n->parent) {
    if (n->type == XML_DOCUMENT_NODE) return n == reinterpret_cast<xmlNodePtr>(aDoc);
    if (n->type != XML_ELEMENT_NODE) return false;
  }
  return false;
}

// Whether aNode, met by a walk from the document, lies inside aContext.
bool Inside(xmlNodePtr aNode, xmlNodePtr aContext) {
  for (xmlNodePtr p = aNode->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
    if (p == aContext) return true;
  return false;
}

// The walk answered from the listed elements of a kept document: false when
// it is not to be (the first walk of the document, a context a walk from the
// document does not reach).
bool WalkListed(xmlDocPtr aDoc, TkroVexaUtils::TDocCache::TEntry* aKept, xmlNodePtr aContext,
                const TWalk& aWalk, bool aFirstOnly, std::vector<xmlNodePtr>& aOut) {
  if (!aKept) return false;
  if (!aKept->Memo) aKept->Memo = std::make_shared<TkroVexaUtils::TDocCache::TMemo>();
  auto& memo = *aKept->Memo;
  if (!memo.Listed && ++memo.Walks < 2) return false;
  if (aContext && !Walkable(aDoc, aContext)) return false;
  if (!memo.Listed) {
    memo.List(aDoc->children);
    memo.Listed = true;
  }
  const auto it = memo.ByName.find(aWalk.Name);
  if (it == memo.ByName.end()) return true;
  for (xmlNodePtr n : it->second) {
    if (aFirstOnly && !aOut.empty()) break;
    if (WalkMatches(n, aWalk) && (!aContext || Inside(n, aContext))) aOut.push_back(n);
  }
  return true;
}

// One step down from the elements of a walk, from the context node:
// descendant-or-self::p:a/p:b (their child elements b) and
// descendant-or-self::p:a/@n (their attribute n of no namespace).
struct TStep {
  TWalk Of;
  bool Attribute = false;
  TWalk Child;  // the name (and namespace) of the child or attribute
};

std::optional<TStep> StepOf(std::string_view aXpath, const TNamespaces& aBindings) {
  constexpr std::string_view kHere = "descendant-or-self::";
  const std::size_t slash = aXpath.rfind('/');
  if (aXpath.substr(0, kHere.size()) != kHere || slash == std::string_view::npos || slash < kHere.size())
    return std::nullopt;
  TStep step;
  const auto of = WalkOf(aXpath.substr(0, slash), aBindings);
  if (!of) return std::nullopt;
  step.Of = *of;
  std::string_view last = aXpath.substr(slash + 1);
  if (!last.empty() && last.front() == '@') {
    step.Attribute = true;
    step.Child.Name = last.substr(1);
    if (!IsAsciiName(step.Child.Name)) return std::nullopt;
    return step;
  }
  const std::size_t colon = last.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = last.substr(0, colon);
  step.Child.Name = last.substr(colon + 1);
  if (!IsAsciiName(prefix) || !IsAsciiName(step.Child.Name)) return std::nullopt;
  for (const auto& [p, uri] : aBindings)
    if (p == prefix) {
      step.Child.Uri = uri;
      return step;
    }
  return std::nullopt;
}

// The step from aFrom (in document order) as the engine orders it; false
// when one of them holds another, whose children would come between.
bool Step(const std::vector<xmlNodePtr>& aFrom, const TStep& aStep, std::vector<xmlNodePtr>& aOut) {
  const std::unordered_set<xmlNodePtr> from(aFrom.begin(), aFrom.end());
  for (xmlNodePtr n : aFrom) {
    if (aStep.Attribute) {
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (!a->ns && aStep.Child.Name == reinterpret_cast<const char*>(a->name))
          aOut.push_back(reinterpret_cast<xmlNodePtr>(a));
      continue;
    }
    for (xmlNodePtr p = n->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
      if (from.count(p)) return false;
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (WalkMatches(c, aStep.Child)) aOut.push_back(c);
  }
  return true;
}

// The nodes aXpath selects from aContext (null: the document node), in
// document order; aKeep holds what owns them.
std::vector<xmlNodePtr> SelectNodes(xmlDocPtr aDoc, xmlNodePtr aContext, const std::string& aXpath,
                                    const std::string& aNamespace, bool aFirstOnly,
                                    std::unique_ptr<xmlXPathObject, TXPathObjFree>& aKeep,
                                    TkroVexaUtils::TDocCache::TEntry* aKept = nullptr) {
  std::vector<xmlNodePtr> nodes;
  if (const auto walk = WalkOf(aXpath, ParseNamespaceDecls(aNamespace))) {
    if (walk->FromRoot || !aContext || aContext->type == XML_DOCUMENT_NODE) {
      if (!WalkListed(aDoc, aKept, nullptr, *walk, aFirstOnly, nodes))
        WalkFrom(aDoc->children, *walk, aFirstOnly, nodes);
    } else if (aContext->type == XML_ELEMENT_NODE) {
      if (WalkMatches(aContext, *walk)) nodes.push_back(aContext);
      if (!(aFirstOnly && !nodes.empty()) && !WalkListed(aDoc, aKept, aContext, *walk, aFirstOnly, nodes))
        WalkFrom(aContext->children, *walk, aFirstOnly, nodes);
    }
    return nodes;
  }
  if (aKept && (!aContext || aContext->type == XML_DOCUMENT_NODE || aContext->type == XML_ELEMENT_NODE))
    if (const auto step = StepOf(aXpath, ParseNamespaceDecls(aNamespace))) {
      const bool fromNode = aContext && aContext->type == XML_ELEMENT_NODE;
      std::vector<xmlNodePtr> from;
      if (fromNode && WalkMatches(aContext, step->Of)) from.push_back(aContext);
      if (WalkListed(aDoc, aKept, fromNode ? aContext : nullptr, step->Of, false, from) &&
          Step(from, *step, nodes)) {
        if (aFirstOnly && nodes.size() > 1) nodes.resize(1);
        return nodes;
      }
      nodes.clear();
    }
  aKeep = Evaluate(aDoc, aXpath, aNamespace, aContext);
  if (!aKeep || !aKeep->nodesetval) return nodes;
  const int count = aFirstOnly ? std::min(1, aKeep->nodesetval->nodeNr) : aKeep->nodesetval->nodeNr;
  nodes.assign(aKeep->nodesetval->nodeTab, aKeep->nodesetval->nodeTab + count);
  return nodes;
}

}  // namespace

namespace vexa {

// Shared by the three selections: false when the text is not XML or nothing
// is selected.
bool Select(TkroVexaUtils::TDocCache& aCache, const std::string& aXml, const std::string& aXpath,
            const std::string& aNamespace, bool aTextContent, bool aFirstOnly, bool aOneLine,
            std::vector<std::string>& aOut) {
  aOut.clear();
  auto doc = aCache.Get(aXml);
  if (!doc) return false;
  std::unique_ptr<xmlXPathObject, TXPathObjFree> keep;
  const auto nodes = SelectNodes(doc.Doc, nullptr, aXpath, aNamespace, aFirstOnly, keep, doc.Kept);
  for (xmlNodePtr n : nodes) AddEntries(n, aTextContent, aOneLine, aOut);
  return !nodes.empty();
}

}  // namespace vexa

namespace {

std::string JoinLines(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += "\r\n";
    out += entries[i];
  }
  return out;
}

bool NameMatches(xmlNodePtr node, const std::string& name) {
  if (node->type != XML_ELEMENT_NODE) return false;
  auto colon = name.find(':');
  if (colon == std::string::npos) return xmlStrEqual(node->name, BAD_CAST name.c_str()) != 0;
  // A qualified name matches prefix and local name as written.
  if (!node->ns || !node->ns->prefix) return false;
  return name.compare(0, colon, reinterpret_cast<const char*>(node->ns->prefix)) == 0 &&
         xmlStrEqual(node->name, BAD_CAST name.c_str() + colon + 1) != 0;
}

// Depth-first, in document order; aInside counts the enclosing elements named
// aParentTag.
xmlNodePtr FindElement(xmlNodePtr aFirst, const std::string& aTag, const std::string& aParentTag, int aIndex,
                       int& aSeen, int aInside) {
  for (xmlNodePtr n = aFirst; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (NameMatches(n, aTag) && (aParentTag.empty() || aInside > 0) && aSeen++ == aIndex) return n;
    int inside = aInside + (!aParentTag.empty() && NameMatches(n, aParentTag) ? 1 : 0);
    if (xmlNodePtr found = FindElement(n->children, aTag, aParentTag, aIndex, aSeen, inside)) return found;
  }
  return nullptr;
}

}  // namespace

bool TkroVexaUtils::XPathSelectSingleNode(const std::string& aXml, const std::string& aXpath,
                                          std::string& aValue, const std::string& aNamespace,
                                          bool aTextContent) {
  InitVexaLibraries();
  std::vector<std::string> entries;
  bool found = vexa::Select(*FDocs, aXml, aXpath, aNamespace, aTextContent, true, false, entries);
  aValue = found ? JoinLines(entries) : std::string();
  return found;
}

bool TkroVexaUtils::XPathSelectNodes(const std::string& aXml, const std::string& aXpath,
                                     std::string& aNodesXml, const std::string& aNamespace,
                                     bool aTextContent) {
  InitVexaLibraries();
  std::vector<std::string> entries;
  bool found = vexa::Select(*FDocs, aXml, aXpath, aNamespace, aTextContent, false, true, entries);
  aNodesXml = found ? JoinLines(entries) : std::string();
  return found;
}

bool TkroVexaUtils::XPathSelectNodeList(const std::string& aXml, const std::string& aXpath,
                                        std::vector<std::string>& aNodes, const std::string& aNamespace,
                                        bool aTextContent) {
  InitVexaLibraries();
  return vexa::Select(*FDocs, aXml, aXpath, aNamespace, aTextContent, false, false, aNodes);
}

// From the node itself: a note of a batch is read in the batch's tree, not
// written out and read again.
bool TkroVexaUtils::XPathSelectNodeListAt(const std::string& aXml, const std::string& aContext, int aIndex,
                                          const std::string& aXpath, std::vector<std::string>& aNodes,
                                          const std::string& aNamespace, bool aTextContent) {
  InitVexaLibraries();
  aNodes.clear();
  auto doc = FDocs->Get(aXml);
  if (!doc) return false;
  std::unique_ptr<xmlXPathObject, TXPathObjFree> keepContexts, keep;
  const auto contexts = SelectNodes(doc.Doc, nullptr, aContext, aNamespace, false, keepContexts, doc.Kept);
  if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= contexts.size()) return false;
  const auto nodes = SelectNodes(doc.Doc, contexts[static_cast<std::size_t>(aIndex)], aXpath, aNamespace,
                                 false, keep, doc.Kept);
  for (xmlNodePtr n : nodes) AddEntries(n, aTextContent, false, aNodes);
  return !nodes.empty();
}

std::string TkroVexaUtils::GetValueTag(const std::string& aTag, const std::string& aXml,
                                       const std::string& aParentTag, int aIndex) {
  InitVexaLibraries();
  if (aTag.empty() || aIndex < 0) return {};
  auto doc = FDocs->Get(aXml);
  if (!doc) return {};
  int seen = 0;
  xmlNodePtr node = FindElement(xmlDocGetRootElement(doc.Doc), aTag, aParentTag, aIndex, seen, 0);
  if (!node) return {};
  if (!HasElementChildren(node)) return NodeContent(node);
  std::string inner;
  for (xmlNodePtr c = node->children; c; c = c->next) inner += vexa::DumpNode(c, false);
  return inner;
}

std::string TkroVexaUtils::GetXMLNamespace(const std::string& aXml) { return GetNodeNamespaceURI(aXml); }

std::string TkroVexaUtils::GetNodeNamespaceURI(const std::string& aXml) {
  InitVexaLibraries();
  std::string error;
  auto doc = FDocs->Get(aXml, &error);
  if (!doc) throw EkroVexaUtilsException(Format("The text is not well-formed XML (%s)", {error}));
  xmlNodePtr root = xmlDocGetRootElement(doc.Doc);
  return root->ns ? FromXmlChar(root->ns->href) : std::string();
}

std::string TkroVexaUtils::GetXMLAttributeByIndex(const std::string& aXml, const std::string& /*aNamespace*/,
                                                  int aIndex) {
  InitVexaLibraries();
  if (aIndex < 0) return {};
  auto doc = FDocs->Get(aXml);
  if (!doc) return {};
  int i = 0;
  for (xmlAttrPtr attr = xmlDocGetRootElement(doc.Doc)->properties; attr; attr = attr->next)
    if (i++ == aIndex) return NodeContent(reinterpret_cast<xmlNodePtr>(attr));
  return {};
}

void TkroVexaUtils::PreAddXPathCache(const std::string& aXml) {
  InitVexaLibraries();
  FDocs->Pin(aXml);
}

// A note of a batch is read from the batch's tree: a copy of its nodes costs
// a fraction of parsing its text again.
void TkroVexaUtils::PreAddXPathCacheOfNode(const std::string& aXml, const std::string& aFrom,
                                           const std::string& aXpath, const std::string& aNamespace,
                                           int aIndex) {
  InitVexaLibraries();
  FDocs->Pin(aXml, [&]() -> vexa::TXmlDoc {
    auto from = FDocs->Get(aFrom);
    if (!from) return nullptr;
    auto result = Evaluate(from.Doc, aXpath, aNamespace);
    if (!result || !result->nodesetval || aIndex < 0 || aIndex >= result->nodesetval->nodeNr) return nullptr;
    return vexa::CopyAsDocument(result->nodesetval->nodeTab[aIndex]);
  });
}

void TkroVexaUtils::RemovePreAddedXPathCache(const std::string& aXml) {
  InitVexaLibraries();
  FDocs->Unpin(aXml);
}

bool TkroVexaUtils::IsValidXml(const std::string& aXml) {
  InitVexaLibraries();
  return static_cast<bool>(FDocs->Get(aXml));
}

}  // namespace kro
