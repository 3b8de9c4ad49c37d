// The documents of a DF-e distribution answer: each docZip payload inflated
// and filed under a name made of its access key and kind. Both the NF-e
// component and the events component's query by key file through here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kro {

class IkroVexaUtils;

enum class TkroTipoDocumentoDFe { Desconhecido, ResumoNFe, NFe, ResumoEvento, Evento };

// Read from the parsed document, so a comment or a CDATA section never
// decides a name or a kind.
struct TkroDocumentoDFe {
  std::string Schema;    // the docZip's schema attribute
  std::string Xml;       // inflated
  std::string Raiz;      // local name of the document element
  std::string Chave;     // the first chNFe element
  std::string TpEvento;  // the first tpEvento element
  TkroTipoDocumentoDFe Tipo() const;
};

// The largest document a distribution answer carries: a note of the largest
// batch the authority takes (500 KB) with its protocol, and room to spare.
inline constexpr std::size_t kMaiorDocumentoDFe = 1024 * 1024;
// What one answer (at most 50 documents) may inflate to in all.
inline constexpr std::size_t kLimiteRespostaDFe = 50 * kMaiorDocumentoDFe;

// The text of the first element aXPath selects in the parsed aXml; empty
// when none or when aXml is no XML.
std::string TextoDoNo(IkroVexaUtils& aUtils, const std::string& aXml, const std::string& aXPath);
// The cStat of the answer element aRaiz (any namespace) of aResposta.
std::string StatusDaResposta(IkroVexaUtils& aUtils, const std::string& aResposta, const std::string& aRaiz);

// The part of a recipient's event file name after the key, by event kind
// ("-cce.xml" for 110110, "-" + kind + ".xml" for a kind without a name).
std::string SufixoArquivoEvento(const std::string& aTpEvento);

// One docZip payload (base64 of gzip), inflated; any failure and an empty
// result raise EkroNFeDescompactarXMLException.
std::string DescompactarDocZip(IkroVexaUtils& aUtils, const std::string& aPayload);
// Every docZip of the answer, inflated and read in document order, then
// handed to aFazer until it returns false; a damaged one raises after the
// earlier ones were handed on. An answer that inflates past
// kLimiteRespostaDFe raises EkroNFeDescompactarXMLException before any
// document is handed on.
void PercorrerDocumentosDFe(IkroVexaUtils& aUtils, const std::string& aResposta,
                            const std::function<bool(const TkroDocumentoDFe&)>& aFazer);
// The file of a document under aPasta (a note summary under its "Resumo"
// subfolder); empty when the document is of no known kind or its key (44
// digits) or event kind (6 digits) cannot name a file.
std::string ArquivoDocumentoDFe(const std::string& aPasta, const TkroDocumentoDFe& aDocumento);
// Writes the document to its file unless that already holds the same text
// or a summary would replace a full document; the file name, empty when
// nothing was written.
std::string ArquivarDocumentoDFe(IkroVexaUtils& aUtils, const std::string& aPasta,
                                 const TkroDocumentoDFe& aDocumento);

// The notes (cStat 140) of a download answer whose keys were asked for
// (aChaves), each as its nfeProc, filled into aModelo and written to aPasta
// as key + "-NFe.xml"; aAnunciar gets every file written. Nothing is written
// when the notes inflate past kLimiteRespostaDFe.
void ArquivarNotasBaixadas(IkroVexaUtils& aUtils, const std::string& aPasta, const std::string& aModelo,
                           const std::string& aResposta, const std::vector<std::string>& aChaves,
                           const std::function<void(const std::string&)>& aAnunciar);

}  // namespace kro
