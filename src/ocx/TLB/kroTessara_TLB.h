// Binding of the safekeeping service.
#pragma once

namespace kro {

// Version of the binding library.
const char* kroTessaraVersao();

}  // namespace kro
