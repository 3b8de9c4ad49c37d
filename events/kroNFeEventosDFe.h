// The documents of a DF-e distribution answer: each docZip payload inflated
// and filed under a name made of its access key and kind. Both the NF-e
// component and the events component's query by key file through here.
#pragma once

#include <functional>
#include <string>

namespace kro {

class IkroVexaUtils;

enum class TkroTipoDocumentoDFe { Desconhecido, ResumoNFe, NFe, ResumoEvento, Evento };

struct TkroDocumentoDFe {
  std::string Schema;  // the docZip's schema attribute
  std::string Xml;     // inflated
  TkroTipoDocumentoDFe Tipo() const;
};

// The part of a recipient's event file name after the key, by event kind
// ("-cce.xml" for 110110, "-" + kind + ".xml" for a kind without a name).
std::string SufixoArquivoEvento(const std::string& aTpEvento);

// One docZip payload (base64 of gzip), inflated; any failure and an empty
// result raise EkroNFeDescompactarXMLException.
std::string DescompactarDocZip(IkroVexaUtils& aUtils, const std::string& aPayload);
// Every docZip of the answer, inflated one at a time in document order and
// handed to aFazer until it returns false; a damaged one raises after the
// earlier ones were handed on.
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

// The notes (cStat 140) of a download answer, each as its nfeProc, filled
// into aModelo and written to aPasta as key + "-NFe.xml"; aAnunciar gets
// every file written. A node whose key is not 44 digits writes nothing.
void ArquivarNotasBaixadas(IkroVexaUtils& aUtils, const std::string& aPasta, const std::string& aModelo,
                           const std::string& aResposta, const std::function<void(const std::string&)>& aAnunciar);

}  // namespace kro
