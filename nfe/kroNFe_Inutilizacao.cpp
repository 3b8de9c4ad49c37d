// Voiding of a range of NF-e numbers and the identifier of the request.
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// Picks the manual versions whose identifier carries no year; CalculaChaveInutilizacao then skips
// the two-digit length check and leaves the year out of the result, though the year must still be
// filled in, numeric and within range.
bool ManualSemAno(TVersaoManual aVersao) {
  return aVersao == TVersaoManual::vm202a || aVersao == TVersaoManual::vm30;
}

}  // namespace

// Checks the six texts in stages (present, integer, year range, series length, year length) and
// throws at the first stage that fails, so the joining at the end works on checked values. The
// result has no "ID" prefix; InutilizarNF adds it when it fills the template and uses the bare
// value to name the recipient's file.
std::string TkroNFe::CalculaChaveInutilizacao(const std::string& aAno, const std::string& aCNPJCPF,
                                              const std::string& aModelo, const std::string& aSerie,
                                              const std::string& aNFIni, const std::string& aNFFin) {
  return ExecutarPadraoC("CalculaChaveInutilizacao", [&] {
    // The snapshot must be refreshed first because the key begins with LocalCode, which is read
    // from NFeData() and not from the property.
    UpdateNFeData();
    if (aAno.empty() || aCNPJCPF.empty() || aModelo.empty() || aSerie.empty() || aNFIni.empty() ||
        aNFFin.empty())
      throw EkroNFeCheckParams(
          "Os Campos: Ano de inutilização = %s \rCNPJ/CPF do Emitente = %s \rCódigo do Modelo do Documento "
          "Fiscal = %s \rSérie do Documento Fiscal = %s\rNúmero da Nota Fiscal Inicial = %s\rNúmero da Nota "
          "Fiscal Final = %s\rsão campos obrigatórios para o cálculo da chave de inutilização.",
          {aAno, aCNPJCPF, aModelo, aSerie, aNFIni, aNFFin}, "");
    const std::pair<const char*, const std::string*> campos[] = {
        {"O Ano da Inutilização", &aAno},
        {"O CNPJ/CPF do Emitente", &aCNPJCPF},
        {"O Código do Modelo do Documento Fiscal", &aModelo},
        {"A Série do Documento Fiscal", &aSerie},
        {"O Número da Nota Fiscal Inicial", &aNFIni},
        {"O Número da Nota Fiscal Final", &aNFFin},
    };
    // Stops at the first text that does not parse, so the message names one field even when
    // several are wrong.
    for (const auto& [rotulo, valor] : campos)
      if (!TryStrToInt64(*valor))
        throw EkroNFeCheckParams(std::string(rotulo) + " \"" + *valor + "\" deve ser um número Inteiro.",
                                 DiretorioLogErro());
    const std::string anoAtual = FormatDateTime("yy", Now());
    // The loop above has already thrown for a year that does not parse, so a value is present
    // here.
    const long long ano = *TryStrToInt64(aAno);
    // Both limits are two-digit years compared as numbers: in 2025 the accepted range is 6 to 25,
    // so "2025" is refused here for every manual version, while "6" passes and is stopped only by
    // the length check below.
    if (ano < 6 || ano > StrToInt(anoAtual))
      throw EkroNFeCheckParams("O Ano da Inutilização deve ser entre %s e %s", {"06", anoAtual},
                               DiretorioLogErro());
    // Characters are counted, not the value, so "0001" is refused although it stands for series 1.
    if (Utf8Length(aSerie) >= 4)
      throw EkroCheckParams("A Série do Documento Fiscal não pode ser maior que 999", "");
    const bool semAno = ManualSemAno(VersaoManual());
    if (!semAno && Utf8Length(aAno) != 2)
      throw EkroNFeIDInutilizacao("O Ano informado na Inutilização deve possuir exatamente 2 dígitos.",
                                  DiretorioLogErro());
    IkroVexaUtils* utils = GetVexaUtils();
    // An 11-character CPF is filled up with "000" to the 14 characters of a CNPJ, so both kinds
    // take the same width in the key.
    std::string emitente = Utf8Length(aCNPJCPF) == 11 ? "000" + aCNPJCPF : aCNPJCPF;
    return NFeData().LocalCode + (semAno ? std::string() : aAno) + emitente + aModelo +
           utils->Czro(aSerie, 3) + utils->Czro(aNFIni, 9) + utils->Czro(aNFFin, 9);
  });
}

// Local checks, signing and schema validation all come before the request is sent, so a failure in
// any of them leaves nothing at the authority. The value passed in aNotaID is not used: the
// parameter is overwritten with the calculated key and serves as a local variable from then on.
std::string TkroNFe::InutilizarNF(std::string aNotaID, const std::string& aAno, const std::string& aCNPJCPF,
                                  const std::string& aModelo, const std::string& aSerie,
                                  const std::string& aNFIni, const std::string& aNFFin,
                                  const std::string& aJustificativa) {
  SendTelemetryPing("InutilizarNF");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  UpdateNFeData();
  aNotaID = CalculaChaveInutilizacao(aAno, aCNPJCPF, aModelo, aSerie, aNFIni, aNFFin);
  CheckCertificate();
  if (Utf8Length(aJustificativa) < 15)
    throw EkroNFeCheckParams("Justificativa deve conter no mínimo 15 caracteres: %s", {aJustificativa},
                             DiretorioLogErro());
  const auto ini = TryStrToInt64(aNFIni), fin = TryStrToInt64(aNFFin);
  if (ini && fin && *fin - *ini > 10000)
    throw EkroNFeRuleException(
        "[I04]: 201 - Rejeição: Número máximo de numeração a inutilizar ultrapassou o limite (10000).",
        DiretorioLogErro());

  // For vm60 the CNPJ tags are supplied together with the number; for the other versions the bare
  // number goes into the same slot of the template.
  const std::string emitente =
      VersaoManual() == TVersaoManual::vm60 ? "<CNPJ>" + aCNPJCPF + "</CNPJ>" : aCNPJCPF;
  // The values fill the template by position, so their order must follow its placeholders. The
  // justification is escaped because it is free text placed inside XML.
  std::string infInut = Format(LoadTemplate("infinut_inutilizarnf.xml"),
                               {"ID" + aNotaID, GetTipoAmbiente(Ambiente()), GetLocalCode(), aAno, emitente,
                                aModelo, aSerie, aNFIni, aNFFin, EscapeCaracteres(aJustificativa)});
  std::string documento = Format(LoadTemplate("assinar_inutilizacao.xml"), {infInut, ""});
  IkroVexaUtils* utils = GetVexaUtils();
  // Accents are removed before signing because the signature covers the content of the signed
  // element, and changing that content afterwards would invalidate it.
  documento = utils->Escape(utils->DynamicRemoveAccents(documento, CaracteresRemoverAcentos()));

  IkroVexaX* vexa = GetVexa();
  vexa->SignerSettings().SetXmlElement("infInut");
  std::string assinado;
  try {
    assinado = vexa->SignXmlById(documento, GetReferenceInfo(documento));
  } catch (const std::exception& e) {
    // Whatever standard exception signing raises reaches the host as one type, with the original
    // text kept.
    throw EkroSignatureException(e.what(), DiretorioLogErro());
  }
  LimparXMLAssinado(assinado);

  std::string pedido = GetNFE()->GetPedido_InutilizarNF(assinado);
  // Validation stands before the log and the sending, so a request it rejects with an exception is
  // neither logged as "ped-inu" nor sent.
  ValidarXMLNFe(pedido, "INUTILIZACAO");
  // Joined from the arguments as given, without the padding used in the key: series "1" stays "1"
  // here but is passed through Czro with width 3 there. Request and answer share this value, which
  // ties the two logs together.
  const std::string idLog = aAno + aCNPJCPF + aModelo + aSerie + aNFIni + aNFFin;
  Log(pedido, "ped-inu", idLog);

  std::string resposta;
  try {
    resposta = GetNFE()->InutilizarNF(pedido);
  } catch (const std::exception& e) {
    // At this point the "ped-inu" log has been handled but there is no "inu" log, since no answer
    // was obtained.
    std::string mensagem = std::string("Erro ao inutilizar NF-e: ") + e.what();
    SendTelemetryException("InutilizarNF", "EkroNFeException", mensagem);
    throw EkroNFeException(mensagem, DiretorioLogErro());
  }
  // The authority has answered: its answer is logged before anything else can
  // fail, and a voiding it accepted is never reported to the host as failed.
  Log(resposta, "inu", idLog);
  // Status 102 means the voiding was accepted. Other statuses raise nothing here: the host finds
  // them in the returned answer. With disk logs switched off, no recipient file is written even
  // for an accepted voiding.
  if (SalvarLogsEmDisco() && LerCStat(resposta) == "102") {
    try {
      std::string xml = GerarxmlDestinatarioInutilizacao(resposta, pedido);
      utils->SaveToFileUtf8(xml, ExpandPath(DiretorioXmlDestinatario()) + aNotaID + "-inut.xml");
    } catch (const std::exception& e) {
      // Logged to the exception log and the host's error hook, not raised.
      EkroNFeXmlDestinatario aviso(
          "Inutilização %s homologada, mas o arquivo do destinatário não foi gravado: %s",
          {aNotaID, e.what()}, DiretorioLogErro());
      SendTelemetryException("InutilizaNF", aviso.ClassName(), aviso.Message());
    }
  }
  return resposta;
}

}  // namespace kro
