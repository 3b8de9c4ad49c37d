// A real NF-e component pointed at the loopback authority: the client
// certificate, the schema folder of a manual and the settings the roads share.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "authority/kroAuthorityPeer.h"
#include "nfe/kroNFe.h"
#include "platform/vexa/kroVexaX.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro::test {

// aDir + "Esquemas/" + aPasta: the files of the packages linked (a name
// already there is kept) and the templates' Mapping.txt of that manual.
inline void MontarEsquemas(const std::string& aDir, const std::string& aPasta,
                           std::initializer_list<std::string> aPacotes) {
  namespace fs = std::filesystem;
  const std::string esquemas = aDir + "Esquemas/" + aPasta + "/";
  ForceDirectories(esquemas);
  for (const std::string& pacote : aPacotes)
    for (const auto& e : fs::directory_iterator(SharedFile("schemas/" + pacote)))
      if (!fs::exists(fs::symlink_status(esquemas + e.path().filename().string())))
        fs::create_symlink(e.path(), esquemas + e.path().filename().string());
  fs::copy_file(SourceDir() + "Templates/Schemas/" + aPasta + "/Mapping.txt", esquemas + "Mapping.txt");
}

// The component (a TkroNFe or one of its contingency kinds) of issuer
// 58716523000119 in SP, with the peer's client certificate exported to
// aDir + "client.p12", logs in aDir + "Log/" and the schemas of aDir + "Esquemas".
template <class TComponente = TkroNFe>
std::unique_ptr<TComponente> NFeContraAutoridade(const authority::AuthorityPeer& aPeer,
                                                 const std::string& aDir, TVersaoManual aVersao) {
  auto r = RunCommand("openssl pkcs12 -export -in " + Quote(aPeer.Dir() + "client.pem") + " -inkey " +
                      Quote(aPeer.Dir() + "client.key") + " -out " + Quote(aDir + "client.p12") +
                      " -passout pass:senha");
  if (r.Exit != 0) throw std::runtime_error(r.Output);
  auto nfe = std::make_unique<TComponente>();
  nfe->SetVersaoManual(aVersao);
  nfe->SetUF("SP");
  nfe->SetCNPJ("58716523000119");
  nfe->SetArquivoServidoresHom(aPeer.Dir() + "servers.ini");
  nfe->SetAtualizarArquivoServidores(false);
  nfe->SetDiretorioLog(aDir + "Log/");
  nfe->SetDiretorioEsquemas("Esquemas");
  nfe->SetTipoCertificado(TCertificadoKind::ckFile);
  nfe->SetCaminhoCertificado(aDir + "client.p12");
  nfe->SetSenhaCertificado("senha");
  nfe->GetVexa()->HttpSettings().SetCABundle(aPeer.Ca());
  return nfe;
}

// The fixture note sent straight to the peer and authorised there.
inline std::string AutorizarNotaDoPeer(const authority::AuthorityPeer& aPeer) {
  namespace a = authority;
  const std::string lote = a::Batch(a::WithoutDeclaration(aPeer.Sign(a::NoteTemplate(), "infNFe")), "1");
  return aPeer
      .Call("NfeRecepcao4", a::kWsdl + "NFeAutorizacao4/nfeAutorizacaoLote",
            a::Envelope(a::kWsdl + "NFeAutorizacao4", lote))
      .body;
}

// Empty when the file is valid against the 4.00 package's schema aXsd.
inline std::string ConferirEsquema(const std::string& aArquivo, const std::string& aXsd) {
  auto r = RunCommand("xmllint --noout --nonet --schema " + Quote(SharedFile("schemas/PL_009_V4/" + aXsd)) +
                      " " + Quote(aArquivo));
  return r.Exit == 0 ? std::string() : r.Output;
}

// The own schema of each kind of event file, besides the generic procEventoNFe.
inline std::string EsquemaDoEvento(const std::string& aTpEvento) {
  if (aTpEvento == "110110") return "procCCeNFe_v1.00.xsd";
  if (aTpEvento == "110111") return "procEventoCancNFe_v1.00.xsd";
  if (aTpEvento == "110140") return "procEPEC_v1.00.xsd";
  if (aTpEvento.rfind("2102", 0) == 0) return "procConfRecebtoNFe_v1.00.xsd";
  return {};
}

// Empty when the event file is valid against procEventoNFe and against the
// schema of its kind, and its signature holds against aCa.
inline std::string ConferirArquivoEvento(const std::string& aArquivo, const std::string& aCa) {
  const std::string texto = ReadFileBytes(aArquivo);
  const std::size_t p = texto.find("<tpEvento>");
  const std::string tipo = p == std::string::npos ? std::string() : texto.substr(p + 10, 6);
  const std::string proprio = EsquemaDoEvento(tipo);
  if (proprio.empty()) return "no schema of its own for kind " + tipo;
  for (const std::string& xsd : {std::string("procEventoNFe_v1.00.xsd"), proprio})
    if (std::string erro = ConferirEsquema(aArquivo, xsd); !erro.empty()) return xsd + ": " + erro;
  auto assinatura = RunCommand("xmlsec1 --verify --trusted-pem " + Quote(aCa) + " --id-attr:Id infEvento " +
                               Quote(aArquivo));
  return assinatura.Exit == 0 ? std::string() : assinatura.Output;
}

}  // namespace kro::test
