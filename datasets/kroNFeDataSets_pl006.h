// Layout classes of the schema packages pl_006e to pl_006v (NF-e layout 2.00):
// the key with the emission type, referenced producer, CT-e and fiscal-coupon
// documents, ICMS by CST and by CSOSN, sugar-cane supply, and from pl_006r
// the approximate tax total.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/kroNFeDataSets_pl005.h"

namespace kro {

// One ICMS variant: the codes that select it, its element and its fields in
// the schema's order.
struct TIcmsRow {
  std::vector<std::string_view> codes;
  std::string_view element;
  std::vector<std::string_view> fields;
};

// The ICMS variants of a layout: by CST, the retention variant (ICMSST), the
// sharing variant (ICMSPart) and by CSOSN.
struct TIcmsTabela {
  std::vector<TIcmsRow> porCST;
  TIcmsRow st;
  TIcmsRow part;
  std::vector<TIcmsRow> porCSOSN;
};

// The row holding the code (exact text), or null.
const TIcmsRow* FindIcmsRow(const std::vector<TIcmsRow>& aTabela, std::string_view aCodigo);

class TkroDS_pl006e : public TkroDS_pl005d {
 public:
  void CreateListDataSets() override;
  std::string ConvPartA() override;
  std::string ConvPartB() override;
  std::string ConvPartC() override;
  std::string ConvPartE() override;
  std::string ConvPartI() override;
  std::string ConvPartL1() override;
  std::string ConvPartN() override;
  std::string ConvPartO() override;
  std::string ConvPartRef() override;
  std::string ConvPartZ() override;
  // The cana element of group "CANA", its daily supplies and deductions.
  std::string ConvPartZCCana();

 protected:
  // The purchase-order fields of the product.
  virtual std::span<const std::string_view> CamposPedido() const;
  // ISSQN before PIS.
  std::string ConvImposto() override;
  void AppendVagaoBalsa(std::string& out) override;
  // The fields of the IPI element ahead of IPITrib or IPINT.
  virtual std::span<const std::string_view> IPICabeca() const;
  // The ICMS variants of the layout.
  virtual const TIcmsTabela& IcmsTabela() const;
  // Whether CST 41 and CST 60 are written as ICMSST.
  virtual bool IcmsST41();
  virtual bool IcmsST60() { return false; }
};

class TkroDS_pl006f : public TkroDS_pl006e {};

class TkroDS_pl006g : public TkroDS_pl006f {
 public:
  std::string ConvPartQ() override;
  std::string ConvPartS() override;
};

class TkroDS_pl006i : public TkroDS_pl006g {};
class TkroDS_pl006j : public TkroDS_pl006i {};
class TkroDS_pl006m : public TkroDS_pl006j {};
class TkroDS_pl006n : public TkroDS_pl006m {};
class TkroDS_pl006p : public TkroDS_pl006n {};
class TkroDS_pl006q : public TkroDS_pl006p {};

class TkroDS_pl006r : public TkroDS_pl006q {
 public:
  // The approximate tax total of the item.
  std::string ConvPartM();

 protected:
  std::string ConvImposto() override;
  // With the approximate tax total.
  std::string_view ModeloICMSTot() const override;
};

class TkroDS_pl006s : public TkroDS_pl006r {
 protected:
  // With the FCI number.
  std::span<const std::string_view> CamposPedido() const override;
};

class TkroDS_pl006t : public TkroDS_pl006s {};
class TkroDS_pl006u : public TkroDS_pl006t {};
class TkroDS_pl006v : public TkroDS_pl006u {};

}  // namespace kro
