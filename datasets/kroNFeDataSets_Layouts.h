// Layout classes of the schema packages pl_008a to pl_009: the NF-e document
// with the writer pieces of NF-e layouts 3.10 and 4.00.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "datasets/kroNFeDataSets_pl006.h"

namespace kro {

// Parent of the layout-3.10 classes, whose emit (with CRT), IPI, transp (with
// vagao and balsa), cobr, infAdic (with cana) and vTotTrib of an item they
// write unchanged.
using TkroDS_pl008aBase = TkroDS_pl006s;

// NF-e layout 3.10 (pl_008a to pl_008f).
class TkroDS_pl008a : public TkroDS_pl008aBase {
 public:
  std::string ConverterAuto() override;
  std::string ConvPartA() override;
  std::string ConvPartB() override;
  std::string ConvPartRef() override;
  std::string ConvPartE() override;
  std::string ConvPartF() override;
  std::string ConvPartG() override;
  std::string ConvPartItens() override;
  std::string ConvPartI() override;
  std::string ConvPartNVE();
  // The batch traces of the product, the payment and the technical
  // responsible; none before layout 4.00.
  virtual std::string ConvPartI80() { return {}; }
  virtual std::string ConvPartYA01() { return {}; }
  virtual std::string ConvPartZD() { return {}; }
  std::string ConvPartL1() override;
  std::string ConvPartL2() override;
  std::string ConvPartQ() override;
  std::string ConvPartS() override;
  virtual std::string ConvPartUB();
  std::string ConvExporta() override;
  void AddDataSetsListaNFE() override;
  void AddDataSetsListaItemNFe() override;

 protected:
  // The ide fields ahead of tpImp.
  virtual std::span<const std::string_view> CamposIde() const;
  // The fuel fields ahead of CIDE.
  virtual std::span<const std::string_view> CamposCombustivel() const;
  // The pump readings after CIDE; none before pl_008g.
  virtual void AppendEncerrante(std::string&, TXmlDataSetNFe&) {}
  // The product fields between NVE and the import declarations.
  virtual std::span<const std::string_view> CamposProduto() const;
  // The access key and the start tag, the key document already chosen.
  std::string GravarChaveComEmissao(const std::string& aDocumento);
  // retirada or entrega: an empty CNPJ when neither CNPJ nor CPF is given.
  std::string ConvLocal(TXmlDataSetNFe& aGrupo, const char* aTag, TNames aNomes);
  // Layout 3.10 adds the exempted ICMS and the deferral to the CST variants.
  const TIcmsTabela& IcmsTabela() const override;
  std::string_view ModeloICMSTot() const override;
  // With the service dates, deductions and tax regime.
  std::span<const std::string_view> CamposISSQNtot() const override;
};

class TkroDS_pl008b : public TkroDS_pl008a {};
class TkroDS_pl008c : public TkroDS_pl008b {};
class TkroDS_pl008d : public TkroDS_pl008c {};
class TkroDS_pl008e : public TkroDS_pl008d {};
class TkroDS_pl008f : public TkroDS_pl008e {};

// Layout 3.10 with the destination-state ICMS, CEST and the pump readings
// (pl_008g to pl_008i2).
class TkroDS_pl008g : public TkroDS_pl008f {
 public:
  void AddDataSetsListaItemNFe() override;
  virtual std::string convPartNA();

 protected:
  // The fields of the destination-state ICMS.
  virtual std::span<const std::string_view> CamposICMSUFDest() const;
  // With CEST.
  std::span<const std::string_view> CamposProduto() const override;
  std::string_view ModeloICMSTot() const override;
  std::string ConvImposto() override;
  void AppendEncerrante(std::string& out, TXmlDataSetNFe& aL1) override;
};

class TkroDS_pl008h : public TkroDS_pl008g {};
class TkroDS_pl008i : public TkroDS_pl008h {};
class TkroDS_pl008i1 : public TkroDS_pl008i {};
class TkroDS_pl008i2 : public TkroDS_pl008i1 {};

// NF-e layout 4.00.
class TkroDS_pl009 : public TkroDS_pl008i2 {
 public:
  std::string ConvPartA() override;
  std::string ConvPartF() override;
  std::string ConvPartG() override;
  std::string ConvPartI80() override;
  std::string ConvPartK() override;
  std::string ConvPartW() override;
  std::string ConvPartYA01() override;
  virtual std::string ConvPartYA();
  std::string ConvPartZD() override;
  void AddDataSetsListaNFE() override;
  void AddDataSetsListaItemNFe() override;

 protected:
  // With the base of the poverty fund.
  std::span<const std::string_view> CamposICMSUFDest() const override;
  // Without indPag.
  std::span<const std::string_view> CamposIde() const override;
  // With the product description and the gas shares.
  std::span<const std::string_view> CamposCombustivel() const override;
  // With the scale, maker and tax-benefit fields.
  std::span<const std::string_view> CamposProduto() const override;
  const TIcmsTabela& IcmsTabela() const override;
  bool IcmsST41() override;
  bool IcmsST60() override;
  // Without clEnq.
  std::span<const std::string_view> IPICabeca() const override;
};

}  // namespace kro
