// Snapshot of the NF-e component's settings that the version strategy reads
// at each call; the component refreshes it before every service operation.
#pragma once

#include <string>

#include "foundation/kroNFeType.h"

namespace kro {

class TIniFile;

class TNFeData {
 public:
  std::string ArquivoServidoresHom;   // expanded
  std::string ArquivoServidoresProd;  // expanded
  TIniFile* ServersIni = nullptr;     // the component's servers file object, never owned here
  TAmbienteKind Ambiente = TAmbienteKind::akHomologacao;
  std::string DiretorioLog;  // as read, not expanded
  bool ValidarEsquemaAntesEnvio = false;
  bool IgnoreInvalidCertificates = false;
  int TimeOut = 0;
  std::string DiretorioEsquemas;   // absolute, with the manual-version folder
  std::string DiretorioTemplates;  // absolute, with the manual-version folder
  std::string NomeCeritificado;    // the whole text of the certificate-name list
  TVersaoManual VersaoManual = TVersaoManual::vm60;
  std::string AmbienteStr;  // tpAmb: "1" or "2"
  std::string LocalCode;    // IBGE code of UF
  std::string UF;
  std::string CNPJ;
  TModoOperacao ModoOperacao = TModoOperacao::moNormal;
};

}  // namespace kro
