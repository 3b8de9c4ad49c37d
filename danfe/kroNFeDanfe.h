// The DANFE print object as the NF-e and events components see it: it keeps
// the manual version, the print parameters and the XML, and prints, previews,
// edits or exports through the report engine.
#pragma once

#include <memory>
#include <string>

#include "foundation/kroNFeType.h"

namespace kro {

class TkroNFeDanfe {
 public:
  virtual ~TkroNFeDanfe() = default;

  // Writing replaces the print-data builder with the one of that version.
  virtual TVersaoManual Versao() const = 0;
  virtual void SetVersao(TVersaoManual aVersao) = 0;
  // Folder in which its exceptions are logged.
  virtual std::string DiretorioLogErro() const = 0;
  virtual void SetDiretorioLogErro(const std::string& aFolder) = 0;
  // Milliseconds a print may take to reach the spooler and be accepted
  // (0: 60 seconds). An object that prints nowhere ignores it.
  virtual void SetTimeOut(int /*aMilliseconds*/) {}
  // Name=Value lines ended by CR LF, read by the next verb.
  virtual void SetParams(const std::string& aParams) = 0;
  // The document to print, or the name of a file that holds it.
  virtual void SetXML(const std::string& aXml) = 0;

  virtual void Imprimir() = 0;
  virtual void Visualizar() = 0;
  virtual void Editar() = 0;
  virtual void Exportar() = 0;
};

// The print object that renders through its own services object.
std::unique_ptr<TkroNFeDanfe> CreateDanfeNFe();

}  // namespace kro
