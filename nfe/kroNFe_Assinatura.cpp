// Signing of a batch of notes: accents, escaping, the responsible technical
// contact's CSRT, the NFe wrapper, the contingency rules and the signature of
// each infNFe.
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

constexpr int kMaxNotasLote = 50;

// Replaces every <aTag>old</aTag> of aGrupo by <aTag>aValor</aTag>, or appends
// that element when the group has none.
void GravarElemento(std::string& aGrupo, const std::string& aTag, const std::string& aValor) {
  const std::string novo = "<" + aTag + ">" + aValor + "</" + aTag + ">";
  if (Pos("<" + aTag + ">", aGrupo) > 0) {
    const std::string antigo = "<" + aTag + ">" + GetValueTag(aTag, aGrupo) + "</" + aTag + ">";
    aGrupo = StringReplace(aGrupo, antigo, novo, TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase);
  } else {
    aGrupo += novo;
  }
}

// Byte range of the content of the first infRespTec of aNota; false when the
// note has no such group.
bool ConteudoRespTec(const std::string& aNota, std::size_t& aInicio, std::size_t& aFim) {
  for (std::size_t p = aNota.find("<infRespTec"); p != std::string::npos;
       p = aNota.find("<infRespTec", p + 1)) {
    std::size_t q = p + 11;
    if (q >= aNota.size() || (aNota[q] != '>' && aNota[q] != ' ')) continue;
    std::size_t abre = aNota.find('>', q);
    if (abre == std::string::npos || aNota[abre - 1] == '/') return false;
    std::size_t fecha = aNota.find("</infRespTec>", abre);
    if (fecha == std::string::npos) return false;
    aInicio = abre + 1;
    aFim = fecha;
    return true;
  }
  return false;
}

// The Id attribute of the start tag that aNota begins with, read from the
// text; false when the tag has none or holds anything that needs a parser
// (references, blanks the parser normalises, malformed attributes), so the
// caller asks the parser.
bool IdDoTexto(const std::string& aNota, std::string& aId) {
  std::size_t p = aNota.find_first_of(" \t\r\n/>");
  if (p == std::string::npos) return false;
  auto branco = [&](std::size_t i) {
    while (i < aNota.size() && (aNota[i] == ' ' || aNota[i] == '\t' || aNota[i] == '\r' || aNota[i] == '\n'))
      ++i;
    return i;
  };
  for (;;) {
    p = branco(p);
    if (p >= aNota.size() || aNota[p] == '>' || aNota[p] == '/') return false;
    const std::size_t nome = p;
    while (p < aNota.size() && aNota[p] != '=' && aNota[p] != ' ' && aNota[p] != '\t' && aNota[p] != '\r' &&
           aNota[p] != '\n' && aNota[p] != '>')
      ++p;
    const std::size_t fimNome = p;
    p = branco(p);
    if (p >= aNota.size() || aNota[p] != '=') return false;
    p = branco(p + 1);
    if (p >= aNota.size() || (aNota[p] != '"' && aNota[p] != '\'')) return false;
    const std::size_t fecha = aNota.find(aNota[p], p + 1);
    if (fecha == std::string::npos) return false;
    if (aNota.compare(nome, fimNome - nome, "Id") == 0) {
      aId = aNota.substr(p + 1, fecha - p - 1);
      return aId.find_first_of("&<\t\r\n") == std::string::npos;  // the parser would change those
    }
    p = fecha + 1;
  }
}

}  // namespace

std::string TkroNFe::CalcularHashCSRT(const std::string& aChave, const std::string& aCSRT) {
  if (aCSRT.empty() || Utf8Length(aCSRT) != 36)
    throw EkroNFeCheckParams("aCSRT inválida para gerar a HashCSRT.", DiretorioLogErro());
  return GetVexaUtils()->HashSha1Base64(aCSRT + aChave);
}

void TkroNFe::PrepararXMLAssinar(std::string& aXml) {
  if (FindText(aXml, "º") != std::string::npos) aXml = StringReplace(aXml, "º", "o");
  aXml = Format(LoadTemplate("assinar_nota.xml"), {aXml, std::string()});
}

void TkroCustomNFe::ValidarRegraDeNegocioNFe(const std::string& aXml) {
  const std::string tpEmis = GetValueTag("tpEmis", aXml);
  switch (fVersaoManual) {
    case TVersaoManual::vm40:
    case TVersaoManual::vm50:
    case TVersaoManual::vm50a:
    case TVersaoManual::vm60: {
      const bool justificada = Pos("xJust", aXml) > 0 || Pos("dhCon", aXml) > 0;
      if (tpEmis == "1") {
        if (justificada)
          throw EkroNFeException(
              "556 - Rejeição: Justificativa de entrada em contingência não deve ser informada para tipo de "
              "emissão normal",
              DiretorioLogErro());
      } else if (tpEmis.size() == 1 && tpEmis[0] >= '2' && tpEmis[0] <= '7') {
        if (!justificada)
          throw EkroNFeException(
              "557 - Rejeição: A Justificativa de entrada em contingência deve ser informada",
              DiretorioLogErro());
        if (Utf8Length(GetValueTag("xJust", aXml)) < 15)
          throw EkroNFeException(
              "A justificativa para entrada em contingência deve ter no mínimo 15 dígitos.",
              DiretorioLogErro());
      } else {
        throw EkroNFeException("Tipo de emissão (tpEmis) inválido: \"%s\"", {tpEmis}, DiretorioLogErro());
      }
      break;
    }
    default:
      break;
  }
  switch (FModoOperacao) {
    case TModoOperacao::moSVCAN:
      if (tpEmis != "6")
        throw EkroNFeModoOperacaoException(
            "No Modo Operação SVCAN (SVC-AN), o tipo emissão (tpEmis) deve ser igual a 6.", "");
      break;
    case TModoOperacao::moSVCRS:
      if (tpEmis != "7")
        throw EkroNFeModoOperacaoException(
            "No Modo Operação SVCRS (SVC-RS), o tipo emissão (tpEmis) deve ser igual a 7.", "");
      break;
    case TModoOperacao::moEPEC:
      if (tpEmis != "4")
        throw EkroNFeModoOperacaoException(
            "No Modo Operação EPEC, o tipo emissão (tpEmis) deve ser igual a 4.", "");
      break;
    case TModoOperacao::moNormal:
      break;
  }
}

std::string TkroNFe::AssinarNota(const std::string& aXML) {
  return ExecutarPadraoC("AssinarNota", [&] {
    std::string resultado;
    UpdateNFeData();
    std::string lote = aXML;
    int n = GetNumNotas(lote);
    if (lote.empty())
      throw EkroSignatureException("XML informado está vazio ou inválido", DiretorioLogErro());
    if (n == 0)
      throw EkroNFeException("Não foi possível encontrar notas fiscais no arquivo", DiretorioLogErro());
    if (n > kMaxNotasLote)
      throw EkroNFeMaxSizeException("O Lote não pode possuir mais de 50 notas.", DiretorioLogErro());
    CheckCertificate();
    IkroVexaUtils* utils = GetVexaUtils();
    lote = utils->EscapeRemovingAccents(lote, CaracteresRemoverAcentos());
    n = GetNumNotas(lote);

    // First pass: the key of every note and the CSRT of those that have the
    // group for it. Notes are found one after the other, so identical notes
    // keep their own places. The Id is read from the text once; only a start
    // tag the text reader cannot vouch for goes to the parser.
    const bool comCSRT = !IdCSRT().empty() && !CSRT().empty();
    std::vector<std::string> ids(static_cast<std::size_t>(n));
    std::size_t cursor = 0;
    for (int i = 0; i < n; ++i) {
      std::string nota = GetNota(i, lote);
      if (nota.empty()) continue;
      std::size_t lugar = lote.find(nota, cursor);
      if (lugar == std::string::npos) continue;
      cursor = lugar + nota.size();
      std::string& id = ids[static_cast<std::size_t>(i)];
      if (!IdDoTexto(nota, id) &&
          !utils->XPathSelectSingleNode(nota, ".//*[local-name()=\"infNFe\"]/@Id", id, "", true))
        id.clear();
      if (id.empty()) continue;
      const std::string chave = Utf8Copy(id, 3, 44);
      if (!internal::SoDigitos(chave, 44))
        throw EkroSignatureException(
            "Chave inválida, a chave deve conter apenas números, e conter 44 caracteres", DiretorioLogErro());
      std::size_t inicio = 0, fim = 0;
      if (!comCSRT || !ConteudoRespTec(nota, inicio, fim)) continue;
      std::string grupo = nota.substr(inicio, fim - inicio);
      const std::string hash = CalcularHashCSRT(chave, CSRT());
      GravarElemento(grupo, "idCSRT", IdCSRT());
      GravarElemento(grupo, "hashCSRT", hash);
      std::string novaNota = nota.substr(0, inicio) + grupo + nota.substr(fim);
      lote.replace(lugar, nota.size(), novaNota);
      cursor = lugar + novaNota.size();
    }

    // Second pass: wrap, check and sign each note.
    IkroVexaX* vexa = GetVexa();
    for (int i = 0; i < n; ++i) {
      std::string nota = GetNota(i, lote);
      if (nota.empty()) continue;
      PrepararXMLAssinar(nota);
      ValidarRegraDeNegocioNFe(nota);
      vexa->SignerSettings().SetXmlElement("infNFe");
      std::string assinada;
      try {
        // Preparing may give the note a new key (SCAN): the Id read before
        // holds only while the note still carries it.
        const std::string& lido = ids[static_cast<std::size_t>(i)];
        const bool mantido = !lido.empty() && nota.find("Id=\"" + lido + "\"") != std::string::npos;
        assinada = vexa->SignXmlById(nota, mantido ? lido : GetReferenceInfo(nota));
      } catch (const std::exception& e) {
        throw EkroSignatureException(e.what(), DiretorioLogErro());
      }
      assinada = LimparEnvelopeAssinado(std::move(assinada));
      if (resultado.empty())
        resultado = std::move(assinada);
      else
        resultado += assinada;
    }
    return resultado;
  });
}

}  // namespace kro
