// Delivery of the recipient's distribution files: by e-mail through the
// services object or to the safekeeping service, and the e-mail test.
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"
#include "src/ocx/TLB/kroTessara_TLB.h"

namespace kro {

namespace {

// Deletes the temporary copies when the delivery ends, however it ends.
class TCopiasTemporarias {
 public:
  // The names may belong to files that do not exist yet. Create the object before writing the
  // copies, since the constructor deletes whatever already has those names.
  explicit TCopiasTemporarias(std::initializer_list<std::string> aArquivos) : FArquivos(aArquivos) {
    Apagar();
  }
  ~TCopiasTemporarias() { Apagar(); }
  // A copy of this object would delete the files at its own end, while the first still needs them.
  TCopiasTemporarias(const TCopiasTemporarias&) = delete;
  TCopiasTemporarias& operator=(const TCopiasTemporarias&) = delete;

 private:
  // Also before: a copy left by an earlier run would be sent instead, since
  // copies never overwrite.
  void Apagar() {
    for (const auto& arquivo : FArquivos)
      if (FileExists(arquivo)) DeleteFile(arquivo);
  }
  std::vector<std::string> FArquivos;
};

const char* const kFalhaEnvio = "Erro ao enviar e-mail ao destinatário: %s";

// The key becomes part of file names.
void ChecarChave(const std::string& aIDNFe, const std::string& aLogErro) {
  // Exactly 44 digits also means that no separator or dot can enter the paths built from the key.
  if (!internal::SoDigitos(aIDNFe, 44))
    throw EkroNFeCheckParams("Chave de acesso inválida: %s", {aIDNFe}, aLogErro);
}

}  // namespace

// Prepares one temporary copy of the note, built from the logs or taken from the recipient folder,
// and delivers it by the route EntregaXML selects. The result is the service's answer on one route
// and an empty string after an e-mail.
std::string TkroNFe::EnviarNotaDestinatario(const std::string& aIDNFe, const std::string& aLogEnvio,
                                            const std::string& aLogRecibo) {
  return ExecutarPadraoC("EnviarNotaDestinatario", [&] {
    UpdateNFeData();
    ChecarChave(aIDNFe, DiretorioLogErro());
    // The file names are joined without a separator, so this folder has to end in one.
    const std::string temp = DiretorioTemporario();
    const std::string copia = temp + aIDNFe + "-nfe.xml";
    const std::string pdf = temp + aIDNFe + ".pdf";
    TCopiasTemporarias copias{copia, pdf};
    if (!aLogEnvio.empty() || !aLogRecibo.empty()) {
      // One log name is enough to get here, but the builder refuses an empty aLogRecibo, so
      // passing the sending log alone raises.
      GerarXMLEnvioDestinatario(aIDNFe, aLogEnvio, aLogRecibo, copia);
    } else {
      const std::string pasta = DiretorioXmlDestinatario();
      // The name without a suffix is preferred; "-nfe.xml" is tried when it is missing.
      std::string origem = pasta + aIDNFe + ".xml";
      if (!FileExists(origem)) origem = pasta + aIDNFe + "-nfe.xml";
      if (!FileExists(origem))
        throw EkroNFeException("Xml da NFe: %s na pasta XMLDestinatário não encontrado.", {aIDNFe},
                               DiretorioLogErro());
      CopiaArquivo(origem, copia);
    }
    // The builder writes nothing for a note it cannot deliver.
    if (!FileExists(copia))
      throw EkroFileNotFoundException("Arquivo não Encontrado: %s ", {copia}, DiretorioLogErro());

    if (EntregaXML() == TEntregaXML::exTessara) {
      ChecarComponenteTessara();
      // This route sends the XML without a DANFE. The copy is deleted after the call has produced
      // its result.
      return ComponenteTessara()->EnviarXml(copia);
    }

    TStringList anexos;
    const std::string nota = GetVexaUtils()->LoadFromFile(copia);
    anexos.Add(copia);
    if (AnexarDanfePDF()) {
      // Rendered from the text of the same copy, so the PDF and the XML attached describe the same
      // note. The test that follows turns an export that left no file into an error instead of an
      // incomplete e-mail.
      ExportarDanfe("0000", nota, "", 1, pdf, false);
      if (!FileExists(pdf))
        throw EkroFileNotFoundException("Arquivo não Encontrado: %s ", {pdf}, DiretorioLogErro());
      anexos.Add(pdf);
    }
    const std::string destinatario = EmailSettings()->EmailDestinatario();
    try {
      // Both files are deleted when this block ends, so SendEmail must have finished reading them
      // when it returns.
      GetVexa()->SendEmail(destinatario, anexos.Text());
    } catch (const std::exception&) {
      throw EkroNFeEnviarNotaDestinatarioException(kFalhaEnvio, {destinatario}, DiretorioLogErro());
    }
    return std::string();
  });
}

// Sends files the host names, so they are attached where they are and not deleted afterwards. All
// checks come before the sending, so a missing file means no e-mail at all.
void TkroNFe::EnviarNotaDestinatarioAnexos(const std::string& aArquivoPDF, const std::string& aArquivoXML,
                                           const std::string& aOutros) {
  ExecutarPadraoC("EnviarNotaDestinatarioAnexos", [&] {
    UpdateNFeData();
    TStringList anexos;
    if (!aArquivoPDF.empty()) anexos.Add(aArquivoPDF);
    if (!aArquivoXML.empty()) anexos.Add(aArquivoXML);
    if (!aOutros.empty()) {
      // The comma separates names, so a file name that contains one cannot be passed:
      // "a.pdf,b.txt" is two files.
      for (const std::string& item : SplitString(aOutros, ",")) {
        if (!FileExists(item))
          throw EkroNFeCheckParams("Arquivo %s não encontrado para anexar ao email.", {item},
                                   DiretorioLogErro());
        anexos.Add(item);
      }
    }
    // Extra files do not count by themselves; a call that has nothing but aOutros raises here.
    if (aArquivoPDF.empty() && aArquivoXML.empty())
      throw EkroCheckParams("É necessário informar pelo menos um arquivo para Anexar no Email",
                            DiretorioLogErro());
    if (!aArquivoPDF.empty() && !FileExists(aArquivoPDF))
      throw EkroFileNotFoundException("Arquivo: [%s] PDF da danfe não foi encontrado", {aArquivoPDF},
                                      DiretorioLogErro());
    if (!aArquivoXML.empty() && !FileExists(aArquivoXML))
      throw EkroFileNotFoundException("Arquivo: [%s] XML da NFe não foi encontrado", {aArquivoXML},
                                      DiretorioLogErro());
    try {
      GetVexa()->SendEmail(EmailSettings()->EmailDestinatario(), anexos.Text());
    } catch (const std::exception& e) {
      // The cause is added to the message here, while kFalhaEnvio in the other two methods gives
      // the address instead.
      throw EkroNFeEnviarNotaDestinatarioException(
          std::string("Erro ao enviar e-mail ao destinatário: ") + e.what(), DiretorioLogErro());
    }
  });
}

void TkroNFe::EnviarNotaCanceladaDestinatario(const std::string& aIDNFe, const std::string& aLogPedCanc,
                                              const std::string& aLogRetCanc,
                                              const std::string& aEmailDestinatario) {
  ExecutarPadraoC("EnviarNotaCanceladaDestinatario", [&] {
    ChecarChave(aIDNFe, DiretorioLogErro());
    const std::string pasta = DiretorioXmlDestinatario();
    const std::string temp = DiretorioTemporario();
    // Two suffixes tell two forms apart: "-caneve" when the request holds an event, "-can" when it
    // does not. Each has a place in the recipient folder and one in the temporary folder.
    const std::string rCan = pasta + aIDNFe + "-can.xml", rCanEve = pasta + aIDNFe + "-caneve.xml";
    const std::string tCan = temp + aIDNFe + "-can.xml", tCanEve = temp + aIDNFe + "-caneve.xml";
    TCopiasTemporarias copias{tCan, tCanEve};
    // The attachment is the file this call wrote or copied, not whatever
    // the recipient folder held before.
    std::string anexo;
    if (!aLogPedCanc.empty() || !aLogRetCanc.empty()) {
      // Giving either log commits the call to this route, and then both must exist; an empty
      // second name raises instead of falling back to the stored files.
      if (!FileExists(aLogPedCanc) || !FileExists(aLogRetCanc))
        throw EkroNFeEnviarNotaCanceladaDestinatario("O Log informado está errado ou inválido.",
                                                     DiretorioLogErro());
      IkroVexaUtils* utils = GetVexaUtils();
      const std::string pedido = TkroNFeXMLLogs::LoadLog(aLogPedCanc, DiretorioLog());
      const std::string resposta = TkroNFeXMLLogs::LoadLog(aLogRetCanc, DiretorioLog());
      std::string evento;
      // local-name() matches the element whatever its namespace prefix. Finding it settles which
      // of the two suffixes is used.
      const bool porEvento = utils->XPathSelectSingleNode(pedido, "//*[local-name()=\"evento\"]", evento,
                                                          NFeXPathNamespace, false);
      anexo = porEvento ? tCanEve : tCan;
      GerarXMLCancelamentoDestinatario(aIDNFe, pedido, resposta, anexo);
      // Keeps the new file in the recipient folder as well. CopiaArquivo does not replace a file
      // already there, which is why the attachment is the temporary one.
      CopiaArquivo(anexo, porEvento ? rCanEve : rCan);
    } else if (FileExists(rCan)) {
      // The assignment inside the call records the attachment as it is copied. With no logs given,
      // "-can" is tried before "-caneve", so it wins when both are stored.
      CopiaArquivo(rCan, anexo = tCan);
    } else if (FileExists(rCanEve)) {
      CopiaArquivo(rCanEve, anexo = tCanEve);
    } else {
      throw EkroNFeException("Xml de Cancelamento da NFe: %s não foi encontrado na pasta XMLDestinatário.",
                             {aIDNFe}, DiretorioLogErro());
    }
    // An address in the call takes the place of the configured one for this sending; the settings
    // are not changed.
    const std::string endereco =
        aEmailDestinatario.empty() ? EmailSettings()->EmailDestinatario() : aEmailDestinatario;
    // By now a file built from the logs may already be in the recipient folder, and it stays there
    // when this raises.
    if (endereco.empty())
      throw EkroNFeEnviarNotaCanceladaDestinatario(
          "O endereço de email do destinatário deve ser preenchido antes de executar o envio.",
          DiretorioLogErro());
    // CopiaArquivo gives no sign of failure, so this is where a failed copy shows.
    if (!FileExists(anexo))
      throw EkroFileNotFoundException("Arquivo não Encontrado: %s ", {anexo}, DiretorioLogErro());
    try {
      GetVexa()->SendEmail(endereco, anexo);
    } catch (const std::exception&) {
      throw EkroNFeEnviarNotaCanceladaDestinatario(kFalhaEnvio, {endereco}, DiretorioLogErro());
    }
  });
}

std::string TkroNFe::GerarXMLCCeDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                             const std::string& aLogRetEvento,
                                             const std::string& aSalvarComo) {
  return ExecutarPadraoC("GerarXMLCCeDestinatario", [&] {
    // The events object does the work. It is fetched through AtualizaDadosNFeEventos on each call,
    // as in the next two methods, rather than kept from an earlier one.
    return AtualizaDadosNFeEventos()->GerarXMLCCeDestinatario(aIDEvento, aLogEvento, aLogRetEvento,
                                                              aSalvarComo);
  });
}

std::string TkroNFe::GerarXMLManifestoDestinatario(const std::string& aIDEvento,
                                                   const std::string& aLogEvento,
                                                   const std::string& aLogRetEvento,
                                                   const std::string& aSalvarComo) {
  return ExecutarPadraoC("GerarXMLManifestoDestinatario", [&] {
    return AtualizaDadosNFeEventos()->GerarXMLManifestoDestinatario(aIDEvento, aLogEvento, aLogRetEvento,
                                                                    aSalvarComo);
  });
}

std::string TkroNFe::GerarXMLEPECDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                              const std::string& aLogRetEvento,
                                              const std::string& aSalvarComo) {
  return ExecutarPadraoC("GerarXMLEPECDestinatario", [&] {
    return AtualizaDadosNFeEventos()->GerarXMLEPECDestinatario(aIDEvento, aLogEvento, aLogRetEvento,
                                                               aSalvarComo);
  });
}

void TkroNFe::EnviarCCeDestinatario(const std::string& aCCe) {
  ExecutarPadraoC("EnviarCCeDestinatario", [&] {
    TkroNFeEventos* eventos = AtualizaDadosNFeEventos();
    // The argument may be a file or a key, and an existing file wins. A mistyped path is then
    // tested as a key, so it is reported as an invalid key and not as a missing file.
    if (FileExists(aCCe)) return eventos->EnviarCCeDestinatario(aCCe);
    ChecarChave(aCCe, DiretorioLogErro());
    // The folder comes from the events object, not from this component, and the key is completed
    // to "<key>-cce.xml".
    eventos->EnviarCCeDestinatario(GetVexaUtils()->ExpandPath(eventos->DiretorioXmlDestinatario()) + aCCe +
                                   "-cce.xml");
  });
}

// Reports failure through its result instead of raising: an empty string means the message was
// sent, and anything else is the error text. Callers have to test the string, since a standard
// exception does not reach them.
std::string TkroNFe::TestarEmailConfig() {
  SendTelemetryPing("TestarEmailConfig");
  TkroPastaLogErro pasta(DiretorioLogErro());
  try {
    UpdateNFeData();
    // The settings are checked before the sender's address is read, so a problem found there is
    // the one reported.
    ChecarConfiguracoesEmail();
    // The test message goes back to the sender, never to a mailbox outside.
    const std::string remetente = EmailSettings()->EmailRemetente();
    if (remetente.empty())
      throw EkroNFeException("O campo %s da configuração de e-mail está vazio.", {"EmailRemetente"},
                             DiretorioLogErro());
    GetVexa()->SendEmail(remetente, "");
    return std::string();
  } catch (const std::exception& e) {
    SendTelemetryException("TestarEmailConfig", ClassNameOf(e), e.what());
    return std::string("Erro ao testar configurações de email: ") + e.what();
  }
}

}  // namespace kro
