// A CL-e component on the shipped templates and our schema, with a services
// object that records what it is handed, and a valid road batch to start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cle/kroCLe.h"
#include "kroTestSupport.h"
#include "nfe/kroNFeFakes.h"

namespace kro::test {

inline const std::string kChave1 = "35240158716523000119550010000000101000000108";
inline const std::string kChave2 = "35240158716523000119550010000000111000000113";
inline const std::string kChave3 = "35240158716523000119550010000000121000000119";

class CleTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cle_ = std::make_unique<cle::TkroCle>();
    cle_->FabricaVexa = [this] {
      auto v = std::make_unique<FakeVexaX>();
      if (!vexa_) vexa_ = v.get();  // the component's; the e-mail settings make their own
      return v;
    };
    cle_->SetDiretorioTemplates(SourceDir() + "Templates/Cle/");
    cle_->SetDiretorioEsquemas(SourceDir() + "Templates/Schemas/Cle/");
  }
  void TearDown() override {
    cle_.reset();
    TempDirTest::TearDown();
  }
  // A carrier by CNPJ with truck and first trailer, SP to MG.
  void Rodoviario() {
    cle_->Transportador()->SetCNPJ("58716523000119");
    cle_->Transportador()->SetNome("Transportes Teste & Filhos");
    cle_->Modalidade()->Rodoviario()->SetPlacaVeiculo("abc1d23");
    cle_->Modalidade()->Rodoviario()->SetUFVeiculo("sp");
    cle_->Modalidade()->Rodoviario()->SetPlacaCarreta("XYZ9876");
    cle_->SetUFOrigem("SP");
    cle_->SetUFDestino("MG");
  }
  void Outro() {
    cle_->Transportador()->SetCPF("12345678909");
    cle_->Transportador()->SetNome("Fulano de Tal");
    cle_->Modalidade()->Outro()->SetModalidade("AQ");
    cle_->Modalidade()->Outro()->SetUFTransporte("AM");
    cle_->Modalidade()->Outro()->SetIdentMeioTransporte("Balsa <Rio Negro>");
    cle_->SetUFOrigem("AM");
    cle_->SetUFDestino("PA");
  }
  // Empty when the batch is valid against our schema, else the errors.
  std::string ErrosDeEsquema(const std::string& aXml) {
    auto utils = CreateVexaUtils();
    try {
      utils->ValidateSchema(aXml, cle::kCleNamespace,
                            SourceDir() + "Templates/Schemas/Cle/enviCLe_v1.00.xsd");
      return {};
    } catch (const std::exception& e) {
      return std::string(e.what()) + "\n" + utils->ValidatorErrors();
    }
  }

  std::unique_ptr<cle::TkroCle> cle_;
  FakeVexaX* vexa_ = nullptr;
};

}  // namespace kro::test
