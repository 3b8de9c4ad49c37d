// Types the services object shares with the components above it.
#pragma once

#include <functional>
#include <string>

namespace kro {

// Where a certificate comes from (see ICertificateSettings).
enum class TCertificadoKind { ckMemory, ckLocalMachine, ckFile, ckActiveDiretory, ckSmartCard };

// Called with the configured certificate name before the certificate is
// looked up; it may replace the name.
using TOnCheckCertificateEventNFe = std::function<void(std::string& CertificateName)>;

}  // namespace kro
