#include "src/ocx/TLB/kroTessara_TLB.h"

namespace kro {

const char* kroTessaraVersao() { return "0.1.0"; }

}  // namespace kro
