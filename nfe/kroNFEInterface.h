// Base of the layout-version strategies: one object per taxpayer-manual
// version that builds and posts the web-service requests of that version.
// The NF-e component creates the strategy matching its VersaoManual and
// replaces it when the version selects another strategy class.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/kroNFeData.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeType.h"

namespace kro {

class IkroVexaX;
class IkroVexaUtils;

// The strategy classes; manuals vm202a and vm30 share one.
enum class TNFeIntfKind { NFe30, NFe40, NFe50, NFe50a, NFe60 };

inline TNFeIntfKind NFeIntfKindOf(TVersaoManual aVersao) {
  switch (aVersao) {
    case TVersaoManual::vm40:
      return TNFeIntfKind::NFe40;
    case TVersaoManual::vm50:
      return TNFeIntfKind::NFe50;
    case TVersaoManual::vm50a:
      return TNFeIntfKind::NFe50a;
    case TVersaoManual::vm60:
      return TNFeIntfKind::NFe60;
    default:
      return TNFeIntfKind::NFe30;
  }
}

class TkroNFEInterface {
 public:
  // Holds the three references; owns none of them.
  TkroNFEInterface(TNFeData* aNFEData, IkroVexaX* aVexa, IkroVexaUtils* aUtils)
      : FNFEData(aNFEData), FVexa(aVexa), FUtils(aUtils) {}
  virtual ~TkroNFEInterface() = default;
  TkroNFEInterface(const TkroNFEInterface&) = delete;
  TkroNFEInterface& operator=(const TkroNFEInterface&) = delete;

  // Which strategy class this object is.
  virtual TNFeIntfKind Kind() const = 0;

  void SetNFEData(TNFeData* aNFEData) { FNFEData = aNFEData; }
  TNFeData* NFEData() const { return FNFEData; }
  IkroVexaX* Vexa() const { return FVexa; }
  IkroVexaUtils* Utils() const { return FUtils; }
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aFolder) { FDiretorioLogErro = aFolder; }

  // ==== batch send and receipt ===============================================
  // Each version overrides what its manual has; the rest refuse.
  virtual std::string GetPedido_ConsultaRecibo(const std::string& aNumRecibo) {
    (void)aNumRecibo;
    Indisponivel("GetPedido_ConsultaRecibo");
  }
  virtual std::string EnviarNF(const std::string& aNumLote, std::string aLoteNotas, bool aCompactado) {
    (void)aNumLote, (void)aLoteNotas, (void)aCompactado;
    Indisponivel("EnviarNF");
  }
  virtual std::string EnviarNFSincrono(const std::string& aNumLote, std::string aLoteNota, bool aCompactado) {
    (void)aNumLote, (void)aLoteNota, (void)aCompactado;
    Indisponivel("EnviarNFSincrono");
  }
  virtual std::string ConsultarRecibo(std::string aNumRecibo) {
    (void)aNumRecibo;
    Indisponivel("ConsultarRecibo");
  }
  // ==== end of batch send and receipt ========================================

 protected:
  [[noreturn]] void Indisponivel(const char* aOperacao) const {
    throw EkroNFeException("Operação %s não disponível nesta versão do manual", {aOperacao}, FDiretorioLogErro);
  }
  TNFeData* FNFEData;
  std::string FDiretorioLogErro;
  IkroVexaX* FVexa;
  IkroVexaUtils* FUtils;
};

// Makes the strategy of a class with the component's snapshot, services
// object and utilities object.
using TNFeIntfFactory =
    std::function<std::unique_ptr<TkroNFEInterface>(TNFeIntfKind, TNFeData*, IkroVexaX*, IkroVexaUtils*)>;

}  // namespace kro
