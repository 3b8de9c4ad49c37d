// The NF-e events component as the NF-e component sees it. The NF-e
// component creates it with its services object, utilities object, e-mail
// settings and DANFE object (all borrowed) and its error-log folder.
#pragma once

#include <string>

namespace kro {

class TkroNFeEventos {
 public:
  virtual ~TkroNFeEventos() = default;

  virtual bool SalvarLogsEmDisco() const = 0;
  virtual void SetSalvarLogsEmDisco(bool aValue) = 0;
  virtual std::string DiretorioLogErro() const = 0;
  virtual void SetDiretorioLogErro(const std::string& aFolder) = 0;
};

}  // namespace kro
