// A root with the vm60 dictionary for the typed-model tests, and the field
// texts that the model wrote into a note.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "datasets/kroNFeDocumentTestSupport.h"
#include "typed/kroNFeDataSetsTipado.h"

namespace kro::test {

class TipadoTest : public ::testing::Test {
 protected:
  void SetUp() override { raiz.SetXmlDicionario(DicionarioDe(TVersaoEsquema::pl_009)); }

  // The text of a field in the note's datasets.
  static std::string Campo(NotaFiscal& nota, const std::string& nome) {
    return nota.DataSets().Campo(nome)->AsString();
  }
  std::string Campo(const std::string& nome) {
    return Campo(raiz.NotasFiscais()[raiz.NotasFiscais().Count() - 1], nome);
  }

  TkroNFeDataSetsTipado raiz;
};

// The member whose code a note's XML holds (the first of those sharing it).
template <class E>
E DoCodigo(std::string_view aCodigo) {
  for (const auto& linha : CodigosDe(E{}))
    if (linha.Codigo == aCodigo && !linha.Recusado) return linha.Membro;
  ADD_FAILURE() << "no member has the code " << aCodigo;
  return E{};
}

}  // namespace kro::test
