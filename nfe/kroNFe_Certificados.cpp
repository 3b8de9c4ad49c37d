// Certificate operations, all through the services object.
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// Runs a call of the services object; its failure becomes
// EkroCertStoreException, reported under aName first.
template <class F>
decltype(auto) ChamadaCertificado(TkroCustomNFe& aNFe, const std::string& aName, F&& aCall) {
  try {
    // Returning the call directly with decltype(auto) lets one helper serve calls with a result
    // and calls without one, such as CheckCertificate. Of a caught exception only the message
    // survives, not its type.
    return std::forward<F>(aCall)();
  } catch (const std::exception& e) {
    aNFe.SendTelemetryException(aName, "EkroCertStoreException", e.what());
    throw EkroCertStoreException(e.what(), aNFe.DiretorioLogErro());
  }
}

}  // namespace

// AssinarNota calls this once per batch, before it changes or signs a note, so a certificate
// failure ends the batch early.
void TkroCustomNFe::CheckCertificate() {
  ChamadaCertificado(*this, "CheckCertificate", [&] { GetVexa()->CheckCertificate(); });
}

void TkroCustomNFe::SetNomeCert(const std::string& aText) {
  IkroVexaX* vexa = GetVexa();
  // Signer and HTTP settings must name the same certificate. An empty name is stored in both
  // without a check; if the check raises, both already hold the new name.
  vexa->SignerSettings().SetCertificateName(aText);
  vexa->HttpSettings().SetCertificateName(aText);
  if (!aText.empty()) CheckCertificate();
}

void TkroCustomNFe::ListarCertificados(TStringList* aList) {
  ExecutarPadraoC("ListarCertificados", [&] {
    if (!aList) throw EkroCheckParams("A lista do certificado não foi instanciada. ", DiretorioLogErro());
    std::vector<std::string> nomes;
    try {
      nomes = GetVexa()->ListCertificates();
    } catch (const std::exception& e) {
      throw EkroCertStoreException(e.what(), DiretorioLogErro());
    }
    // Cleared only once the names are in hand, so a failed listing leaves the caller's list as it
    // was.
    aList->Clear();
    for (auto& nome : nomes) aList->Add(nome);
  });
}

bool TkroCustomNFe::RemoverCertificado(const std::string& CertificateName) {
  SendTelemetryPing("RemoverCertificado");
  // A local object, so it lives through the call and the conversion of its failure; both date
  // getters do the same.
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  return ChamadaCertificado(*this, "RemoverCertificado",
                            [&] { return GetVexa()->RemoveCertificate(CertificateName); });
}

TDateTime TkroCustomNFe::GetVencimentoCertificado() {
  SendTelemetryPing("GetVencimentoCertificado");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  return ChamadaCertificado(*this, "GetVencimentoCertificado",
                            [&] { return GetVexa()->CertificateExpiration(); });
}

TDateTime TkroCustomNFe::GetValidadeInicialCertificado() {
  SendTelemetryPing("GetValidadeInicialCertificado");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  return ChamadaCertificado(*this, "GetValidadeInicialCertificado",
                            [&] { return GetVexa()->CertificateValidFrom(); });
}

void TkroCustomNFe::RemoveCertificadoConfiguradoPorPath() {
  // What the server holds now, without pushing the component's settings over it.
  IHttpSettings& http = (FVexa ? FVexa.get() : GetVexa())->HttpSettings();
  // The path only decides whether there is something to remove; the removal itself goes by the
  // certificate's name.
  if (http.CertificatePath().empty()) return;
  RemoverCertificado(http.CertificateName());
}

}  // namespace kro
