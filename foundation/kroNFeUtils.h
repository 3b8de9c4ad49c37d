// Helpers shared by every NF-e component: the access key and its check
// digits, readers of NF-e XML text, escaping, paths, dates, the UF table.
#pragma once

#include <string>
#include <vector>

#include "foundation/kroNFeType.h"

namespace kro {

// ---- access key and check digits -------------------------------------------

// The parts of a 44-digit access key, each as written in the key.
struct TkroDecodeChaveNFe {
  std::string cUF;
  std::string AAMM;
  std::string CNPJ;
  std::string Modelo;
  std::string Serie;
  std::string nNF;
  std::string tpEmis;  // empty for keys of manuals vm202a and vm30
  std::string cNF;
  std::string cDV;
};

// Modulus-11 digit of aDigitos, weights 2..aPesoMaximo from the right. With
// aRetornaResto the remainder itself; otherwise 11 - remainder, 0 above 9.
// A character that is not a digit raises EConvertError.
std::string CalculaDigitoModulo11(const std::string& aDigitos, int aPesoMaximo, bool aRetornaResto);

// Key of manuals vm202a and vm30 (9-digit cNF, no tpEmis).
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aCodSistema);
// Key of manual vm40 and later (tpEmis and an 8-digit cNF). Every failure
// reaches the caller as EkroNFeCheckParams "Falha ao montar chave da NFe - ...".
std::string CalculaChave(const std::string& aDtEmissao, const std::string& aUF, const std::string& aCNPJCPF,
                         const std::string& aModelo, const std::string& aSerie, const std::string& aNRNota,
                         const std::string& aTpEmis, const std::string& aCodSistema);

// The 36-digit data code printed on the DANFE of a contingency issue.
std::string CalculaDadosDaNFe(const std::string& aUF, const std::string& aTpEmis,
                              const std::string& aCNPJCPFDest, const std::string& aVNF,
                              const std::string& aICMSProprio, const std::string& aICMSST,
                              const std::string& aDiaEmissao);

TkroDecodeChaveNFe DecodeChave(const std::string& aChave, TVersaoManual aVersaoManual);
// True when the key's last digit is the one its other fields give.
bool ValidaAutenticidadeDV(const std::string& aChave, TVersaoManual aVersaoManual);

// GTIN-8/12/13/14/18 check digit; an empty code is valid (the GTIN is optional).
bool ValidaEAN(const std::string& aGTIN);
// Seventh digit of an IBGE municipality code from its first six.
std::string CalcDigVerificadorCodMunicipio(const std::string& aCodigo6);
bool ValidaCodigoMunicipio(const std::string& aCodigo);

}  // namespace kro
