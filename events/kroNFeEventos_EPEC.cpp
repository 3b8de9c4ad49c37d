// The EPEC event: one per note, built from the note itself.
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Builds, signs and sends batches of EPEC events, and makes the recipient's file afterwards.
// MontarXmlEPEC reads the notes in the given XML and turns each infNFe into one event of a batch;
// AssinarEPEC signs the events and wraps them in a batch again; EnviarEPEC checks, logs, sends and
// archives the signed batch. Each step takes the output of the one before. Building and signing
// both set the component's event type to 110140, a state shared with the other events, so neither
// relies on what was set earlier.
const char* const kPrefixoTemplate =
    "Um problema foi encontrado durante a geração do XML de evento EPEC: \"%s\"";

// "<CPF>" or "<CNPJ>" by length; empty for any other length.
std::string ElementoDocumento(const std::string& aDocumento) {
  if (aDocumento.size() == 11) return "<CPF>" + aDocumento + "</CPF>";
  if (aDocumento.size() == 14) return "<CNPJ>" + aDocumento + "</CNPJ>";
  // Callers test for this empty result and turn it into a message that says whose document is
  // wrong.
  return {};
}

}  // namespace

// From vm50a on, the template comes from the configured folder. For an older manual the version
// part is taken out of the path first, so that the template is looked for in the folder above the
// versions. The comparison relies on TVersaoManual being declared in ascending order.
std::string TkroNFeEventos::GetTemplateEPEC(const std::string& aNome) {
  if (VersaoManual() >= TVersaoManual::vm50a) return LoadTemplate(aNome);
  std::string pasta = DiretorioTemplates();
  RemoveVersaoManualDoPath(pasta);
  return LoadTemplate(IncludeTrailingPathDelimiter(pasta) + aNome);
}

std::string TkroNFeEventos::MontarXmlEPEC(const std::string& aIdLote, const std::string& aXmlEnvio,
                                          const std::string& aDHEvento, const std::string& aFusoHorario) {
  // ValidarParams throws when its condition is true, so each of these lines states the failing
  // case.
  ValidarParams(!SomenteNumero(aIdLote), "idLote deve conter apenas números.");
  // The batch schema takes 1 to 15 digits.
  ValidarParams(aIdLote.empty() || aIdLote.size() > 15, "idLote deve conter de 1 a 15 dígitos.");
  ValidarParams(Trim(CNPJ()).empty(), "Favor preencher CNPJ.");
  ValidarParams(!SomenteNumero(CNPJ()), "CNPJ deve conter apenas números.");
  // The CNPJ property may hold a CPF, hence the two accepted lengths.
  ValidarParams(CNPJ().size() != 11 && CNPJ().size() != 14,
                "CNPJ deve conter 14 dígitos ou 11 dígitos quando for CPF.");
  ValidarParams(!ValidaDataHoraEvento(aDHEvento), "Data/Hora do evento inválida");
  ValidarParams(!ValidaFusoHorario(aFusoHorario),
                "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM");
  ValidarParams(Trim(aXmlEnvio).empty(), "Favor preencher XmlEnvio.");
  // Must precede GerarIdEvento below: the id includes the event type, which is read from the
  // component and not passed in.
  SetTpEvento("110140");

  std::string lote, modelo;
  try {
    // Loaded before the notes are read, so a missing template is reported as such and not as an
    // invalid note.
    lote = GetTemplateEPEC("evento_envio.xml");
    modelo = GetTemplateEPEC("evento_epec.xml");
  } catch (const std::exception& e) {
    throw EkroEventosException(Format(kPrefixoTemplate, {e.what()}), DiretorioLogErro());
  }
  // The same dhEvento the other builders write: an empty one is now.
  const std::string dhEvento = DataHoraComFuso(aDHEvento, aFusoHorario);

  std::vector<std::string> notas;
  // Matching on local-name finds each infNFe whatever its namespace and whatever wraps it, a
  // single note or a batch of them.
  Utils()->XPathSelectNodeList(aXmlEnvio, "//*[local-name()=\"infNFe\"]", notas, "", false);
  std::string eventos;
  for (const std::string& nota : notas) {
    try {
      IkroVexaUtils& u = *Utils();
      // Reads the first match, trimmed. The parent name matters: CNPJ, IE and UF occur under both
      // the issuer and the recipient, and an empty parent suits only tags that need no such
      // distinction.
      auto valor = [&](const char* aTag, const char* aPai) {
        return Trim(u.GetValueTag(aTag, nota, aPai, 0));
      };
      std::vector<std::string> id;
      u.XPathSelectNodeList(nota, "//*[local-name()=\"infNFe\"]/@Id", id, "", true);
      // The Id attribute is "NFe" followed by the 44 digits of the key; the prefix goes and the
      // rest is checked below. A note without an Id gives an empty key and fails the first check.
      const std::string chave = id.empty() ? std::string() : StringReplace(id[0], "NFe", "");
      ValidarParams(Trim(chave).empty(), "Chave da NF-e está vazia.");
      ValidarParams(!SomenteNumero(chave), "Chave da NF-e deve conter apenas números.");
      ValidarParams(chave.size() != 44, "Chave da NF-e deve conter exatamente 44 dígitos.");

      std::string destinatario, ieDestinatario;
      const std::string ufDestinatario = valor("UF", "enderDest");
      // A recipient abroad is named by idEstrangeiro, without a CNPJ or CPF check and without an
      // IE.
      if (SameText(ufDestinatario, "EX")) {
        destinatario = "<idEstrangeiro>" + valor("idEstrangeiro", "dest") + "</idEstrangeiro>";
      } else {
        std::string doc = valor("CNPJ", "dest");
        if (doc.empty()) doc = valor("CPF", "dest");
        destinatario = ElementoDocumento(doc);
        ValidarParams(destinatario.empty(), "CNPJ/CPF do destinatário é inválido");
        const std::string ie = valor("IE", "dest");
        // "ISENTO" is a word and not a registration number, so the element is left out, just as
        // for an empty IE.
        if (!ie.empty() && !SameText(ie, "ISENTO")) ieDestinatario = "<IE>" + ie + "</IE>";
      }
      std::string emitente = valor("CNPJ", "emit");
      if (emitente.empty()) emitente = valor("CPF", "emit");
      emitente = ElementoDocumento(emitente);
      ValidarParams(emitente.empty(), "CNPJ/CPF do emitente é inválido");
      // Older layouts carry the date alone: the event's time and zone complete it.
      std::string dhEmi = valor("dhEmi", "");
      // Works on the fixed layout of dhEvento. When it ends in T14:30:00-03:00, position 10 is the
      // T after the ten-character date: nine characters give T14:30:00, and position 19 onward
      // gives -03:00. Both are appended to dEmi.
      if (dhEmi.empty()) dhEmi = valor("dEmi", "") + dhEvento.substr(10, 9) + dhEvento.substr(19);

      // The values fill the template by position. The sequence number is always 1. vICMS is read
      // as a child of ICMSTot because the note's items carry a vICMS of their own.
      eventos +=
          Format(modelo, {GerarIdEvento(chave, 1), GetTipoAmbiente(Ambiente()), emitente, chave, dhEvento,
                          GetCodeUF(valor("UF", "enderEmit")), dhEmi, valor("tpNF", ""), valor("IE", "emit"),
                          ufDestinatario, destinatario, ieDestinatario, valor("vNF", ""),
                          Trim(GetValueTagFilho("ICMSTot", "vICMS", nota)), valor("vST", "")});
    } catch (const std::exception& e) {
      // One bad note stops the whole batch; events already built for earlier notes are dropped.
      throw EkroEventoCheckParams(
          std::string("Não foi possível montar o EPEC da nota porque o xml de entrada é inválido. Erro: ") +
              e.what(),
          DiretorioLogErro());
    }
  }
  // Logs the notes as they were received, not the batch made from them, and only after every note
  // has passed.
  Log(aXmlEnvio, "epec-lot", aIdLote, Utils()->GetLogFileName("epec-lot", aIdLote));
  return Format(lote, {aIdLote, eventos});
}

// Signs the events of a batch built by MontarXmlEPEC. AssinarEvento's result is put into a fresh
// batch, so the number is read from the incoming XML and carried over; without one, the batch
// becomes number 1.
std::string TkroNFeEventos::AssinarEPEC(const std::string& aXmlEPEC) {
  SetTpEvento("110140");
  const std::string assinados = AssinarEvento(aXmlEPEC);
  std::string lote = Trim(GetValueTag("idLote", aXmlEPEC));
  if (lote.empty()) lote = "1";
  try {
    return Format(GetTemplateEPEC("evento_envio.xml"), {lote, assinados});
  } catch (const std::exception& e) {
    throw EkroEventosException(Format(kPrefixoTemplate, {e.what()}), DiretorioLogErro());
  }
}

std::string TkroNFeEventos::GetEsquemaEPEC(const std::string& aNome) {
  std::string pasta = DiretorioEsquemas();
  RemoveVersaoManualDoPath(pasta);
  return IncludeTrailingPathDelimiter(pasta) + aNome;
}

// Size, signature and, when switched on, schema are checked in that order before anything is
// logged or sent, so a refused batch leaves no trace in the logs.
std::string TkroNFeEventos::EnviarEPEC(const std::string& aXmlEPECAssinado) {
  ValidarTamanhoArquivoEnvio(aXmlEPECAssinado, 500);
  if (!ValidaAssinatura(aXmlEPECAssinado))
    throw EkroEventoInvalidSigner("A nota não possui assinatura", DiretorioLogErro());
  if (ValidarEsquemaAntesEnvio()) {
    try {
      Utils()->ValidateSchema(aXmlEPECAssinado, GetURIEsquema(), GetEsquemaEPEC("epec/envEPEC_v1.00.xsd"));
    } catch (const std::exception& e) {
      throw EkroSchemaValidationException(e.what(), DiretorioLogErro());
    }
  }
  // The batch number names the logs.
  const std::string id = Trim(GetValueTag("idLote", aXmlEPECAssinado));
  // Checked before the first Log call: the number becomes part of file names, and digits alone
  // cannot form a path.
  ValidarParams(!SomenteNumero(id) || id.empty() || id.size() > 15, "idLote deve conter de 1 a 15 dígitos.");
  // Logged ahead of sending, so the request is on record even when EnviarPorSoap throws.
  Log(aXmlEPECAssinado, "epec-env", id, Utils()->GetLogFileName("epec-env", id));
  const std::string resposta = EnviarPorSoap(Utils()->Escape(aXmlEPECAssinado));
  Log(resposta, "epec-ret", id, Utils()->GetLogFileName("epec-ret", id));
  // Every EPEC of the batch, each paired with its own answer.
  ArquivarEventos(aXmlEPECAssinado, resposta, {"135", "136"});
  return resposta;
}

// Rebuilds the recipient's XML from the logs of the sent event and of its answer. The lambda
// restricts it to events of type 110140, and the closing text is the error for an event that isn't
// authorised.
std::string TkroNFeEventos::GerarXMLEPECDestinatario(const std::string& aIDEvento,
                                                     const std::string& aLogEvento,
                                                     const std::string& aLogRetEvento,
                                                     const std::string& aSalvarComo) {
  return Utils()->RemoveBOM(GerarArquivoDaPorta(
      aIDEvento, aLogEvento, aLogRetEvento, aSalvarComo, "manxmlevento_dest.xml",
      [](const std::string& aTipo) { return aTipo == "110140"; },
      "Não foi possível gerar o XML Destinatário: O EPEC não está autorizado."));
}

}  // namespace kro
