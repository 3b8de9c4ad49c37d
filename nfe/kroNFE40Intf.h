// Version strategy of taxpayer manual vm40 (layout 2.00): the exchanges of
// manual vm30 under the keys of its own table.
#pragma once

#include "nfe/kroNFE30Intf.h"

namespace kro {

class TkroNFE40Intf : public TkroNFE30Intf {
 public:
  using TkroNFE30Intf::TkroNFE30Intf;

  TNFeIntfKind Kind() const override { return TNFeIntfKind::NFe40; }
};

}  // namespace kro
