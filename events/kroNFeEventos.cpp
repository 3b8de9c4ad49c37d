/*
 * Builds, signs and sends three kinds of NF-e event (correction letter, cancellation, recipient's
 * manifestation) and makes the recipient's XML files from their answers. Each sending path checks
 * its parameters, fills a template with the event id, date-time and author, signs the text, sends
 * it and hands the answer to ArquivarEventos. The event type set through SetTpEvento is shared
 * state, so each path sets it before it builds an id or signs. The methods that make a recipient's
 * file from stored logs pass through GerarArquivoDaPorta, which refuses an event of the wrong kind
 * or one that was not registered.
 */
#include "events/kroNFeEventos.h"

#include "events/kroNFeEventosDFe.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeVersoes.h"
#include "foundation/kroNFeXMLLogs.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Both texts are shared by CheckParamsEventos and MontarXmlCCe, which report the same problem
// through different exception types.
const char* const kFusoInvalido = "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM";
const char* const kDataHoraInvalida = "Data/Hora do evento inválida";
// Brasília time, the offset of an event whose date-time is given without one.
const char* const kFusoPadrao = "-03:00";

// The four manifestation kinds by the host's number 1 to 4.
const char* const kManifestacoes[] = {"210200", "210210", "210220", "210240"};

// "DD/MM/YYYY", optionally followed by " hh:mm" or " hh:mm:ss": the form the
// host's screens show.
bool LerDataBrasileira(const std::string& aTexto, TDateTime& aData) {
  // The time parts start at zero, so a date alone means midnight.
  int d, m, a, h = 0, n = 0, s = 0;
  char resto = 0;
  const int lidos = std::sscanf(aTexto.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &d, &m, &a, &h, &n, &s, &resto);
  // The count of items read tells the form: 3 is a date, 5 adds hh:mm, 6 adds seconds. An hour
  // without minutes gives 4 and a character after the seconds gives 7, and both are refused.
  if (lidos != 3 && lidos != 5 && lidos != 6) return false;
  // "%2d" also reads a sign, so "-5" arrives as a negative number; the lower bounds refuse it
  // before Encode sees it.
  if (!TDateTime::IsValidDate(a, m, d) || h > 23 || n > 59 || s > 59 || h < 0 || n < 0 || s < 0) return false;
  aData = TDateTime::Encode(a, m, d, h, n, s);
  return true;
}

// Needs a text already accepted by ValidaFusoHorario, because it cuts at fixed positions: "-03:00"
// gives 3 * 60 + 0 = 180, returned as -180 minutes.
std::chrono::minutes OffsetDoFuso(const std::string& aFuso) {
  const int minutos = StrToInt(aFuso.substr(1, 2)) * 60 + StrToInt(aFuso.substr(4, 2));
  return std::chrono::minutes(aFuso[0] == '-' ? -minutos : minutos);
}

}  // namespace

TkroNFeEventos::TkroNFeEventos(IkroVexaX* aVexa, IkroVexaUtils* aUtils, TkroEmailSettings* aEmailSettings,
                               TkroNFeDanfe* aDanfeNFe, const std::string& aDiretorioLogErro)
    : TkroEventos(aVexa, aUtils, aEmailSettings),
      FImpressaoCCeSettings(std::make_unique<TkroImpressaoCCeSettings>()),
      FItensQuantidade(std::make_unique<TkroAdicionaPedidoProrrogacao>()),
      FPrintSettings(std::make_unique<TStringList>()),
      FDanfeNFe(aDanfeNFe) {
  SetDiretorioLogErro(aDiretorioLogErro);
}

TkroNFeEventos::~TkroNFeEventos() = default;

// A null value is ignored, so the settings object made in the constructor stays in place and
// callers never find the member empty through this setter.
void TkroNFeEventos::SetImpressaoCCeSettings(std::unique_ptr<TkroImpressaoCCeSettings> aValue) {
  if (aValue) FImpressaoCCeSettings = std::move(aValue);
}

// Null is ignored here too, which keeps the current list.
void TkroNFeEventos::SetItensQuantidade(std::unique_ptr<TkroAdicionaPedidoProrrogacao> aValue) {
  if (aValue) FItensQuantidade = std::move(aValue);
}

// ---- shared checks ----------------------------------------------------------------------

bool TkroNFeEventos::SomenteNumero(const std::string& aTexto) { return aTexto.empty() || IsDigits(aTexto); }

// Takes a sign, two digits, a colon and "00": offsets with a part of an hour are refused. Hours 0
// to 11 go with either sign and 12 only with "+", so "+12:00" passes while "-12:00" and "-03:30"
// do not. The size is tested first, which keeps the indexed reads within the text.
bool TkroNFeEventos::ValidaFusoHorario(const std::string& aTexto) {
  if (aTexto.size() != 6 || (aTexto[0] != '-' && aTexto[0] != '+') || aTexto[3] != ':' ||
      aTexto.substr(4) != "00" || !IsDigits(aTexto.substr(1, 2)))
    return false;
  const int horas = StrToInt(aTexto.substr(1, 2));
  return horas <= 11 || (horas == 12 && aTexto[0] == '+');
}

bool TkroNFeEventos::IsXsdDateTime(const std::string& aTexto) {
  return TkroEventosXMLUtils::SeguePadrao(aTexto, "####-##-##T##:##:##");
}

// Empty text is valid because DataHoraComFuso then uses the current time. The two accepted forms
// are the ones FormataDataHoraEvento can convert, so a form added here must be added there as
// well.
bool TkroNFeEventos::ValidaDataHoraEvento(const std::string& aTexto) {
  const std::string texto = Trim(aTexto);
  TDateTime lida;
  return texto.empty() || IsXsdDateTime(texto) || LerDataBrasileira(texto, lida);
}

std::string TkroNFeEventos::FormataDataHoraEvento(const std::string& aTexto) {
  const std::string texto = Trim(aTexto);
  // In this format language "nn" is minutes and "mm" is months, and the quoted T is copied as it
  // stands.
  const char* const formato = "yyyy-mm-dd\"T\"hh:nn:ss";
  if (texto.empty()) return FormatDateTime(formato, Now());
  // Text already in the target form is returned unchanged apart from the trimming; "05/03/2024
  // 14:30" takes the path below and becomes "2024-03-05T14:30:00".
  if (IsXsdDateTime(texto)) return texto;
  TDateTime lida;
  if (!LerDataBrasileira(texto, lida)) throw EConvertError("'" + texto + "' is not a valid date and time");
  return FormatDateTime(formato, lida);
}

// Gives the event's date-time with its offset. The offset must have been checked before the call,
// since it is either cut up by OffsetDoFuso or appended as it is.
std::string TkroNFeEventos::DataHoraComFuso(const std::string& aDataHora, const std::string& aFusoHorario) {
  const std::string fuso = Trim(aFusoHorario);
  if (Trim(aDataHora).empty()) {
    // With no date given, the current time is taken and, when an offset is given, expressed at
    // that offset before it is written; appending the offset to the local time could name another
    // instant.
    TDateTime agora = Now();
    if (!fuso.empty()) agora = agora.AtOffset(OffsetDoFuso(fuso));
    return DateTimeToXsd(agora);
  }
  // A given date-time is taken as local to the offset, so nothing is converted:
  // "2024-03-05T14:30:00" with no offset becomes "2024-03-05T14:30:00-03:00".
  return FormataDataHoraEvento(aDataHora) + (fuso.empty() ? kFusoPadrao : fuso);
}

// The condition describes the error, not the valid state: true raises. Calls placed one after
// another therefore report the first problem found, and a later one may rely on the earlier ones
// having passed.
void TkroNFeEventos::ValidarParams(bool aCondicao, const std::string& aMensagem) {
  if (aCondicao) throw EkroEventoCheckParams(aMensagem, DiretorioLogErro());
}

// The first parameter is not read. Emptiness is tested before the digits because SomenteNumero
// accepts an empty text, and the length is taken from the untrimmed key, so a 44-digit key with a
// blank at either end is refused.
void TkroNFeEventos::CheckParamsEventos(const std::string&, const std::string& aDataHora,
                                        const std::string& aFusoHorario, const std::string& aChave) {
  if (!Trim(aFusoHorario).empty() && !ValidaFusoHorario(Trim(aFusoHorario)))
    throw EkroNFeEventosFusoHorarioInvalidException(kFusoInvalido, DiretorioLogErro());
  if (!ValidaDataHoraEvento(aDataHora))
    throw EkroNFeEventosDataHoraInvalidException(kDataHoraInvalida, DiretorioLogErro());
  if (Trim(aChave).empty())
    throw EkroNFeEventosChaveInvalidException("Chave da NF-e está vazia", DiretorioLogErro());
  if (aChave.size() != 44)
    throw EkroNFeEventosChaveInvalidException("Chave da NF-e deve conter exatamente 44 dígitos",
                                              DiretorioLogErro());
  if (!SomenteNumero(aChave))
    throw EkroNFeEventosChaveInvalidException("Chave da NF-e deve conter apenas números", DiretorioLogErro());
}

// Raises EkroEventoCheckParams, unlike CheckParamsEventos, which has an exception type for each
// problem. In the last check IsDigits comes first, so StrToInt is reached only with a numeric
// code.
void TkroNFeEventos::ValidarChaveEOrgao(const std::string& aChaveNFe, const std::string& aOrgao) {
  ValidarParams(Trim(aChaveNFe).empty(), "Chave da NF-e está vazia.");
  ValidarParams(!SomenteNumero(aChaveNFe), "Chave da NF-e deve conter apenas números.");
  ValidarParams(aChaveNFe.size() != 44, "Chave da NF-e deve conter exatamente 44 dígitos.");
  ValidarParams(aOrgao.empty(), "Favor Preencher Órgão.");
  ValidarParams(aOrgao.size() != 2, "Código do Órgão deve conter exatamente 2 dígitos");
  // A code that is no number is as wrong as an unknown one.
  ValidarParams(!IsDigits(aOrgao) || !ValidaCodigoOrgao(StrToInt(aOrgao)), "Código do Órgão incorreto.");
}

// Returns the value for the author's placeholder and may change the model, so it must run before
// the model goes to Format. A model without the CNPJ element gets the whole tag from
// GetTagCnpjCpf; one that has it gets the bare number.
std::string TkroNFeEventos::AutorNoModelo(std::string& aModelo) const {
  // The layout 3.10 texts name the author's element themselves.
  if (aModelo.find("<CNPJ>%s</CNPJ>") == std::string::npos) return GetTagCnpjCpf(true, CNPJ());
  // An 11-digit number is a CPF, so the element around the placeholder is renamed to match the
  // value returned.
  if (CNPJ().size() == 11) aModelo = StringReplace(aModelo, "<CNPJ>%s</CNPJ>", "<CPF>%s</CPF>");
  return CNPJ();
}

// The accepted codes have gaps: 17 and 21 pass, while 18 to 20 do not, nor do 34 or 54.
bool TkroNFeEventos::ValidaCodigoOrgao(int aCodigo) {
  return (aCodigo >= 11 && aCodigo <= 17) || (aCodigo >= 21 && aCodigo <= 29) ||
         (aCodigo >= 31 && aCodigo <= 33) || aCodigo == 35 || (aCodigo >= 41 && aCodigo <= 43) ||
         (aCodigo >= 50 && aCodigo <= 53) || aCodigo == 90 || aCodigo == 91;
}

bool TkroNFeEventos::CheckXmlAutorizado(const std::string& aTexto) {
  const std::string texto = TkroEventosXMLLogs::LoadLog(aTexto, DiretorioLog());
  const std::vector<std::string> eventos = EventosDoLote(texto);
  const std::vector<std::string> respostas = RetEventosDaResposta(texto);
  // A text with no answer in it proves no registration, so it counts as not authorized.
  if (respostas.empty()) return false;
  // An event file: each event by its own answer. An answer alone: every
  // event it answers.
  if (!eventos.empty()) {
    // An empty reason from MotivoNaoRegistrado means the event is registered. One event without
    // its registration is enough to refuse the whole file.
    for (const std::string& evento : eventos)
      if (!MotivoNaoRegistrado(evento, texto).empty()) return false;
    return true;
  }
  for (const std::string& ret : respostas)
    if (!EventoRegistrado(IdentidadeEvento(ret))) return false;
  return true;
}

// Returns quietly when the text may be printed and raises otherwise. The kind is checked before
// the authorization, so a registered cancellation is reported as the wrong kind of event.
void TkroNFeEventos::CheckXmlImpressao(const std::string& aTexto) {
  // The CC-e report reads the correction: any other kind has none to show.
  const std::string texto = TkroEventosXMLLogs::LoadLog(aTexto, DiretorioLog());
  std::vector<std::string> partes = EventosDoLote(texto);
  // An answer alone also names its event type. If this finds nothing either, the loop is skipped
  // and CheckXmlAutorizado refuses the text, as it holds no answers.
  if (partes.empty()) partes = RetEventosDaResposta(texto);
  for (const std::string& parte : partes) {
    const std::string tipo = IdentidadeEvento(parte).tpEvento;
    if (tipo != "110110")
      throw EkroEventoCheckParams(
          "O evento informado não é uma CCe (tpEvento %s): só a CCe (110110) é impressa.", {tipo},
          DiretorioLogErro());
  }
  if (!CheckXmlAutorizado(texto))
    throw EkroEventoCheckParams("A CCe não está Autorizada.", DiretorioLogErro());
}

// The caller supplies the test for its event kinds and the opening of the refusal message. The
// check runs only when both logs are given and the event is found in the first; in the other cases
// the call goes straight to GerarXMLEventoDestinatario.
std::string TkroNFeEventos::GerarArquivoDaPorta(const std::string& aIDEvento, const std::string& aLogEvento,
                                                const std::string& aLogRetEvento,
                                                const std::string& aSalvarComo, const std::string& aTemplate,
                                                bool (*aTipoDaPorta)(const std::string&),
                                                const std::string& aRecusa) {
  if (!aLogEvento.empty() && !aLogRetEvento.empty()) {
    const std::string evento =
        EventoDoLog(TkroEventosXMLLogs::LoadLog(aLogEvento, DiretorioLog()), aIDEvento);
    // Without the event the builder names what it looked for.
    if (!evento.empty()) {
      const TkroEventoIdentidade id = IdentidadeEvento(evento);
      std::string motivo;
      // The kind is tested first, so an event of another kind is named as such even when it was
      // registered. A reason left empty lets the file be made.
      if (!aTipoDaPorta(id.tpEvento))
        motivo = Format("O evento da chave %s é do tipo %s.", {id.chNFe, id.tpEvento});
      else
        motivo = MotivoNaoRegistrado(evento, TkroEventosXMLLogs::LoadLog(aLogRetEvento, DiretorioLog()));
      if (!motivo.empty()) throw EkroEventoXmlDestinatario(aRecusa + " " + motivo, DiretorioLogErro());
    }
  }
  return GerarXMLEventoDestinatario(aIDEvento, aLogEvento, aLogRetEvento, aSalvarComo, aTemplate);
}

void TkroNFeEventos::DoOnDownloadNFe(const std::string& aFileName) {
  if (OnDownloadNFe) OnDownloadNFe(aFileName);
}

void TkroNFeEventos::DoOnXmlCanDestinatario(const std::string& aFileName) {
  if (OnXmlCanDestinatario) OnXmlCanDestinatario(aFileName);
}

void TkroNFeEventos::DoOnXmlManDestinatario(const std::string& aFileName) {
  if (fOnXmlManDestinatario) fOnXmlManDestinatario(aFileName);
}

// ---- correction letter --------------------------------------------------------------------

std::string TkroNFeEventos::LoadTemplateCCe(const std::string& aNome) {
  if (InfoVersaoManual(VersaoManual(), DiretorioLogErro()).TemplatesEmbutidos)
    return TkroNFeTemplates::LoadTemplate(VersaoManual(), GetUF(), aNome);
  std::string pasta = DiretorioTemplates();
  RemoveVersaoManualDoPath(pasta);
  const std::string arquivo =
      Utils()->ExpandPath(IncludeTrailingPathDelimiter(pasta) + NativePath("cce\\") + GetUF() + PathDelim) +
      aNome;
  if (!FileExists(arquivo))
    throw EkroEventoFileNotFoundException("Arquivo de template não encontrado: %s", {arquivo},
                                          DiretorioLogErro());
  return Utils()->RemoveAccents(Utils()->LoadFromFile(arquivo));
}

// Checks the parameters and returns the unsigned event. The checks stand before the try, so they
// reach the caller as EkroEventoCheckParams; failures while the text is being built are wrapped in
// EkroEventosException.
std::string TkroNFeEventos::MontarXmlCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                                         const std::string& aDataHoraEvento, const std::string& aOrgao,
                                         int aSequenciaEvento, const std::string& aFusoHorario) {
  const std::string fuso = Trim(aFusoHorario);
  // The type is not passed to GerarIdEvento, so it is set on the object before the id is made.
  SetTpEvento("110110");
  ValidarChaveEOrgao(aChaveNFe, aOrgao);
  ValidarParams(Trim(CNPJ()).empty(), "Favor preencher CNPJ.");
  ValidarParams(!SomenteNumero(CNPJ()), "CNPJ deve conter apenas números.");
  ValidarParams(CNPJ().size() != 11 && CNPJ().size() != 14,
                "CNPJ deve conter 14 dígitos ou 11 dígitos quando for CPF.");
  ValidarParams(aTextoCorrecao.empty(), "Favor preencher o Texto de Correção");
  // The length is counted in characters, not bytes: eight accented letters take 16 bytes in UTF-8
  // but are still too short.
  ValidarParams(Utf8Length(aTextoCorrecao) < 15, "O Texto de Correção deve ter no mínimo 15 Caracteres");
  ValidarParams(aSequenciaEvento > 20 || aSequenciaEvento < 1, "Sequência mínima de 1 e máxima de 20.");
  ValidarParams(!ValidaDataHoraEvento(aDataHoraEvento), kDataHoraInvalida);
  ValidarParams(!fuso.empty() && !ValidaFusoHorario(fuso), kFusoInvalido);
  try {
    const std::string modelo = LoadTemplateCCe("eventoCCe.xml");
    const std::string dhEvento = DataHoraComFuso(aDataHoraEvento, fuso);
    const std::string id = GerarIdEvento(aChaveNFe, aSequenciaEvento);
    // One line: the schema takes no line breaks in the text.
    std::string texto = StringReplace(EscapeCaracteres(aTextoCorrecao), "\r\n", " ");
    // The "\r\n" pairs were replaced first, so a Windows line break leaves one space and not two;
    // this step handles the single characters that remain.
    texto = StringReplace(StringReplace(texto, "\n", " "), "\r", " ");
    // The values fill the placeholders by position, so their order must follow the template's.
    return Format(modelo, {id, aOrgao, GetTipoAmbiente(Ambiente()), GetTagCnpjCpf(true, CNPJ()), aChaveNFe,
                           dhEvento, IntToStr(aSequenciaEvento), texto});
  } catch (const std::exception& e) {
    throw EkroEventosException("Um problema foi encontrado durante a geração do XML de envio: \"%s\"",
                               {e.what()}, DiretorioLogErro());
  }
}

std::string TkroNFeEventos::AssinarCCe(const std::string& aXmlCCe) {
  SetTpEvento("110110");
  return AssinarEvento(aXmlCCe);
}

std::string TkroNFeEventos::EnviarCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                                      const std::string& aDataHoraEvento, const std::string& aOrgao,
                                      const std::string& aIdLote, int aSequenciaEvento,
                                      const std::string& aFusoHorario) {
  SetTpEvento("110110");
  const std::string evento =
      MontarXmlCCe(aChaveNFe, aTextoCorrecao, aDataHoraEvento, aOrgao, aSequenciaEvento, aFusoHorario);
  return EnviarCCe(aIdLote, AssinarCCe(evento));
}

// Takes an event that is already signed, as the other overload passes it.
std::string TkroNFeEventos::EnviarCCe(const std::string& aIdLote, const std::string& aXmlCCe) {
  ValidarTamanhoArquivoEnvio(aXmlCCe, 500);
  // The batch number also goes into the name of the log file, and a number that RemoveAccents
  // would alter is refused instead of being changed silently.
  if (Utils()->RemoveAccents(aIdLote) != aIdLote)
    throw EkroEventoCheckParams("Numero do Lote não pode conter acentos: %s", {aIdLote}, DiretorioLogErro());
  const std::string lote =
      TkroEventosXMLUtils::RemoveHeaderXml(Format(LoadTemplateCCe("envioCCe.xml"), {aIdLote, aXmlCCe}));
  const std::string resposta =
      Postar(lote, "ENVIOCCE", "env-lot", "rec", aIdLote, Utils()->GetLogFileName("rec", aIdLote));
  // Only answers with cStat 135 or 136 lead to a recipient's file; the response is returned
  // whatever its status.
  ArquivarEventos(lote, resposta, {"135", "136"});
  return resposta;
}

std::string TkroNFeEventos::GerarXMLCCeDestinatario(const std::string& aIDEvento,
                                                    const std::string& aLogEvento,
                                                    const std::string& aLogRetEvento,
                                                    const std::string& aSalvarComo) {
  // A lambda without captures converts to the plain function pointer that GerarArquivoDaPorta
  // takes, so these tests cannot hold state.
  return GerarArquivoDaPorta(
      aIDEvento, aLogEvento, aLogRetEvento, aSalvarComo, "eventoxml_dest.xml",
      [](const std::string& aTipo) { return aTipo == "110110"; },
      "Não foi possível gerar o XML Destinatário: A CCe não está autorizada.");
}

// ---- cancellation ---------------------------------------------------------------------------

std::string TkroNFeEventos::CancelarNFeEvento(const std::string& aIdLote, const std::string& aNotaID,
                                              const std::string& aNumProtocolo,
                                              const std::string& aJustificativa,
                                              const std::string& aDataHoraEvento, int aSequenciaEvento,
                                              const std::string& aFusoHorario) {
  // An empty batch number becomes "1".
  const std::string lote = aIdLote.empty() ? "1" : aIdLote;
  CheckParamsEventos(GetUF(), aDataHoraEvento, aFusoHorario, aNotaID);
  if (aNumProtocolo.empty())
    throw EkroNFeEventosNumeroProtException("Código do Protocolo não pode ser vazio.", DiretorioLogErro());
  if (!DirectoryExists(DiretorioLogErro())) ForceDirectories(DiretorioLogErro());
  SetTpEvento("110111");
  const std::string dhEvento = DataHoraComFuso(aDataHoraEvento, aFusoHorario);
  const std::string id = GerarIdEvento(aNotaID, aSequenciaEvento);
  // Not const, because AutorNoModelo may rename the author's element in it.
  std::string modelo = LoadTemplate("evento_cancelar.xml");
  const std::string autor = AutorNoModelo(modelo);
  const std::string evento =
      Format(modelo, {id, CodigoUF(), GetTipoAmbiente(Ambiente()), autor, aNotaID, dhEvento, "110111",
                      IntToStr(aSequenciaEvento), aNumProtocolo, EscapeCaracteres(aJustificativa)});
  const std::string assinado = RemoveEspacosAssinatura(AssinarEvento(evento));
  const std::string resposta = CancelarEvento(lote, aNotaID, assinado, "", "");
  // The signed event is passed here, not a batch, so EventosDoLote must be able to find an event
  // in that text. The accepted statuses differ from the other two kinds: 155 takes the place of
  // 136.
  ArquivarEventos(assinado, resposta, {"135", "155"});
  return resposta;
}

// ---- manifestation ----------------------------------------------------------------------------

std::string TkroNFeEventos::ManifestacaoDestinatario(int aTpEvento, const std::string& aChaveNFe,
                                                     const std::string& aCNPJCPF,
                                                     const std::string& aJustificativa,
                                                     const std::string& aDHEvento,
                                                     const std::string& aFusoHorario,
                                                     int /*aSequenciaEvento: always 1*/) {
  // The range check protects the table lookup that follows: 1 reads index 0, "210200", and 4 reads
  // index 3, "210240".
  if (aTpEvento < 1 || aTpEvento > 4)
    throw EkroNFeEventosTipoEventoException("Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos",
                                            DiretorioLogErro());
  const std::string tipo = kManifestacoes[aTpEvento - 1];
  CheckParamsEventos(GetUF(), aDHEvento, aFusoHorario, aChaveNFe);
  // Only "210240" carries a justification; for the other kinds the argument is ignored. Blanks at
  // the ends do not count towards the 15 characters.
  if (tipo == "210240" && Utf8Length(Trim(aJustificativa)) < 15)
    throw EkroNFeEventosJustificativaInvalidException("Justificativa deve possuir no mínimo 15 caracteres.",
                                                      DiretorioLogErro());
  // Errors raised from here on, including those about the CNPJ or CPF, are caught and leave as
  // EkroNFeEventosException with the first message inside; the checks above keep their own types.
  try {
    SetTpEvento(tipo);
    const std::string id = GerarIdEvento(aChaveNFe, 1);
    const std::string dhEvento = DataHoraComFuso(aDHEvento, aFusoHorario);
    std::string modelo;
    // The number of digits picks both the check and the template: 14 for a CNPJ, 11 for a CPF, and
    // anything else is refused.
    if (SoDigitos(aCNPJCPF, 14)) {
      if (!Utils()->ValidateCNPJ(aCNPJCPF))
        throw EkroNFeEventosCNPJInvalidException("CNPJ é inválido.", DiretorioLogErro());
      modelo = LoadTemplate("evento_manifestacaodestinatariocnpj.xml");
    } else {
      if (!SoDigitos(aCNPJCPF, 11))
        throw EkroNFeEventosCNPJCPFInvalidException("Campo CNPJ/CPF é inválido.", DiretorioLogErro());
      if (!Utils()->ValidateCPF(aCNPJCPF))
        throw EkroNFeEventosCPFInvalidException("CPF é inválido.", DiretorioLogErro());
      modelo = LoadTemplate("evento_manifestacaodestinatariocpf.xml");
    }
    // Nine values common to the four kinds. The cast to TTipoManifestacaoDestinatario relies on
    // its enumerators having the event codes as their values.
    TVarRecs valores = {id,
                        CodigoUF(),
                        GetTipoAmbiente(Ambiente()),
                        aCNPJCPF,
                        aChaveNFe,
                        dhEvento,
                        tipo,
                        "1",
                        GetDescricaoManifestacao(static_cast<TTipoManifestacaoDestinatario>(StrToInt(tipo)))};
    // The number of values must match the placeholders: "210240" adds a tenth value, and the other
    // kinds lose the xJust element with its placeholder.
    if (tipo == "210240")
      valores.emplace_back(EscapeCaracteres(aJustificativa));
    else
      modelo = StringReplace(modelo, "<xJust>%s</xJust>", "");
    const std::string assinado = RemoveEspacosAssinatura(AssinarEvento(Format(modelo, valores)));
    const std::string resposta = EnviarEvento("1", "envio_manifestacaodestinatario.xml", "ENVIOMANDEST",
                                              assinado, "mandest-env", "mandest-ret");
    ArquivarEventos(assinado, resposta, {"135", "136"});
    return resposta;
  } catch (const std::exception& e) {
    throw EkroNFeEventosException(
        "Um problema foi encontrado durante o Envio de Manifestação do Destinatário: \"%s\"", {e.what()},
        DiretorioLogErro());
  }
}

std::string TkroNFeEventos::GerarXMLManifestoDestinatario(const std::string& aIDEvento,
                                                          const std::string& aLogEvento,
                                                          const std::string& aLogRetEvento,
                                                          const std::string& aSalvarComo) {
  return GerarArquivoDaPorta(
      aIDEvento, aLogEvento, aLogRetEvento, aSalvarComo, "manxmlevento_dest.xml",
      [](const std::string& aTipo) {
        for (const char* m : kManifestacoes)
          if (aTipo == m) return true;
        return false;
      },
      "Não foi possível gerar o XML Destinatário: A Manifestação não está autorizada.");
}

// ---- the recipient's files ---------------------------------------------------------------------

std::string TkroNFeEventos::ArquivoDoEvento(const std::string& aChave, const std::string& aTpEvento) const {
  return IncludeTrailingPathDelimiter(Utils()->ExpandPath(DiretorioXmlDestinatario())) + aChave +
         SufixoArquivoEvento(aTpEvento);
}

// Picks the builder by event type: cancellation, then the "2102" manifestations, then the general
// one for the rest. The sequence is padded to two digits, so type 110110 with sequence 1 gives
// "110110", the 44-digit key and "01".
std::string TkroNFeEventos::MontarArquivoEvento(const std::string& aEvento, const std::string& aRetEvento,
                                                const TkroEventoIdentidade& aId) {
  // The builders match the event by its whole Id, so they get its own
  // sequence.
  const std::string idNFe = aId.tpEvento + aId.chNFe + Format("%2.2d", {StrToInt(aId.nSeqEvento)});
  if (aId.tpEvento == "110111") {
    TkroNFeEventoXmlCancelamentoDestinatario b;
    b.SetLogPedCanc(aEvento);
    b.SetLogRetCanc(aRetEvento);
    b.SetTemplate(LoadTemplate("eventoxml_dest.xml"));
    b.SetIdNFe(idNFe);
    return b.GerarXmlCancelamentoDestinatario();
  }
  if (StartsText("2102", aId.tpEvento)) {
    TkroNFeEventoXmlManifestacaoDestinatario b;
    b.SetTipoEvento(aId.tpEvento);
    b.SetLogPedMan(aEvento);
    b.SetLogRetMan(aRetEvento);
    b.SetTemplate(LoadTemplate("manxmlevento_dest.xml"));
    b.SetIdNFe(idNFe);
    return b.GerarXmlManifestacaoDestinatario();
  }
  TkroEventosXmlDestinatario b;
  b.SetTemplate(LoadTemplate("eventoxml_dest.xml"));
  b.SetLogEnvio(aEvento);
  b.SetLogConsRec(aRetEvento);
  // This builder is given the id with its "ID" prefix, while the two above get it without.
  return b.MontarXmlDestinatario("ID" + idNFe);
}

// Only cancellations and manifestations have a handler to call; the file of a correction letter is
// saved without a notice.
void TkroNFeEventos::AnunciarArquivo(const std::string& aTpEvento, const std::string& aArquivo) {
  if (aTpEvento == "110111") DoOnXmlCanDestinatario(aArquivo);
  if (StartsText("2102", aTpEvento)) DoOnXmlManDestinatario(aArquivo);
}

// Makes a recipient's file for each accepted answer. The accepted statuses come from the caller,
// as they depend on the kind of event.
void TkroNFeEventos::ArquivarEventos(const std::string& aLote, const std::string& aResposta,
                                     std::initializer_list<const char*> aAceitos) {
  // The files follow the logs: none when the logs stay in memory.
  if (!Utils()->SaveLogToFile()) return;
  const std::vector<std::string> eventos = EventosDoLote(aLote);
  for (const std::string& ret : RetEventosDaResposta(aResposta)) {
    // The try is inside the loop, so an event whose file fails does not stop the files of the
    // others. The catch builds its exception object but does not throw it.
    try {
      const std::string cStat = Utils()->GetValueTag("cStat", ret, "infEvento", 0);
      bool aceito = false;
      for (const char* c : aAceitos) aceito = aceito || cStat == c;
      if (!aceito) continue;
      // Only an answer to an event of this batch names a file, and the name
      // comes from the request, whose key is checked as a key.
      const std::string evento = EventoDaResposta(eventos, ret);
      if (evento.empty()) continue;
      const TkroEventoIdentidade id = IdentidadeEvento(evento);
      // The key becomes part of a file name and the sequence goes to StrToInt below, so both must
      // be plain digits before they are used.
      if (!SoDigitos(id.chNFe, 44) || !IsDigits(id.nSeqEvento)) continue;
      const std::string arquivo = ArquivoDoEvento(id.chNFe, id.tpEvento);
      // A file with a higher sequence is kept: with 3 on disk, an answer for 2 is skipped, while 3
      // or 4 writes the file again. An existing file whose sequence cannot be read as a number
      // counts as 0 and is replaced.
      if (FileExists(arquivo) && StrToIntDef(IdentidadeEvento(Utils()->LoadFromFile(arquivo)).nSeqEvento, 0) >
                                     StrToInt(id.nSeqEvento))
        continue;
      const std::string texto = MontarArquivoEvento(evento, ret, id);
      // An empty result from the builder leaves the existing file as it was.
      if (Trim(texto).empty()) continue;
      ForceDirectories(ExtractFilePath(arquivo));
      SalvarArquivoDestinatario(arquivo, texto);
      // Announced only after the save, so a handler that opens the file finds the new text. An
      // exception from the handler is caught below like the others.
      AnunciarArquivo(id.tpEvento, arquivo);
    } catch (const std::exception& e) {
      // The authority has registered the event: its answer goes back to the
      // caller, and the file that could not be made is in the error log.
      EkroEventoXmlDestinatario registro("Não foi possível gerar o XML Destinatário: %s", {e.what()},
                                         DiretorioLogErro());
    }
  }
}

}  // namespace kro
