// Binding of the safekeeping service.
#pragma once

#include <string>

namespace kro {

// Version of the binding library.
const char* kroTessaraVersao();

// Wrapper of the safekeeping service object. The host creates it and lends it
// to the NF-e component, which only calls EnviarXml.
class TkroTessaraX {
 public:
  virtual ~TkroTessaraX() = default;
  // Hands aXml (the NF-e component passes the full path of a distribution
  // file) to the service and returns its answer; failures are raised.
  virtual std::string EnviarXml(const std::string& aXml) = 0;
};

}  // namespace kro
