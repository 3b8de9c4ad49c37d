// Version strategy of taxpayer manual vm50: the requests of manual vm40.
#pragma once

#include "nfe/kroNFE40Intf.h"

namespace kro {

class TkroNFE50Intf : public TkroNFE40Intf {
 public:
  using TkroNFE40Intf::TkroNFE40Intf;

  TNFeIntfKind Kind() const override { return TNFeIntfKind::NFe50; }
};

}  // namespace kro
