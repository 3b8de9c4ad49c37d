// The taxpayer-manual versions: one row each, read by every place that
// chooses by version (folders, strategy, templates, key form, accepted schema
// packages, rule catalogue, events, DANFE builder).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/kroNFeType.h"

namespace kro {

// The strategy classes; manuals vm202a and vm30 share one.
enum class TNFeIntfKind { NFe30, NFe40, NFe50, NFe50a, NFe60 };

// The authority's rejection-rule catalogue run by the rule controller.
enum class TCatalogoRegras { Nenhum, VM30, VM40, VM50, VM50a };

// The event reception service of a manual: servers-INI key (without
// ChaveUnica, a servers file that lacks it names the service by the key the
// caller gives), published service and operation (the SOAP action is the
// NF-e namespace, "/wsdl/", the service, "/" and the operation), and whether
// the envelope carries the nfeCabecMsg header (its first "%s" is then the UF
// code).
struct TEventosVersao {
  const char* Chave;
  bool ChaveUnica;
  const char* Servico;
  const char* Operacao;
  bool Cabecalho;
};

// The DANFE data-builder class.
enum class TDanfeDados { Dados202, Dados30, Dados40, Dados50, Dados50a, Dados60 };

struct TVersaoManualInfo {
  TVersaoManual Versao;
  const char* Texto;  // as configuration files and messages write it
  const char* Pasta;  // subfolder of the templates and schemas folders
  TNFeIntfKind Estrategia;
  const char* VersaoLayout;  // versao of the documents
  // Built-in request templates; the older manuals read files of the UF
  // folder below the templates folder.
  bool TemplatesEmbutidos;
  // The access key carries tpEmis before an 8-digit cNF; before that cNF has 9.
  bool ChaveComTpEmis;
  // Schema packages of this manual, first to last.
  TVersaoEsquema PrimeiroEsquema;
  TVersaoEsquema UltimoEsquema;
  // The packages the component accepts for a conversion, and how the refusal
  // names them; nullptr accepts any.
  const char* EsquemasAceitos;
  const char* EsquemasMensagem;
  TCatalogoRegras Regras;
  TEventosVersao Eventos;
  TDanfeDados Danfe;
};

const std::array<TVersaoManualInfo, 6>& VersoesManual();
// The row of a version; EkroNFeVersaoManualException, logged in
// aDiretorioLogErro, for a value outside the enumeration.
const TVersaoManualInfo& InfoVersaoManual(TVersaoManual aVersao, const std::string& aDiretorioLogErro = "");
// The row whose text is aTexto exactly; nullptr when none.
const TVersaoManualInfo* InfoVersaoManual(std::string_view aTexto);

}  // namespace kro
