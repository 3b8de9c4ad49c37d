/*
 * Builds, signs and sends a DPEC, a summary of notes issued in contingency, queries its
 * registration and drives the DANFE that prints it. MontarDPEC, AssinarDPEC and EnviarDPEC form
 * the send path in that order, and the caller passes the text from one to the next. ConsultarDPEC
 * stands apart and takes a note key or a registration number. The DANFE methods differ mainly in
 * the verb and arguments they give PortaDanfeDPEC. Settings live in an INI section of their own,
 * chosen before each load or save.
 */
#include "nfe/kroNFeDPEC.h"

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

TkroNFeDPEC::TkroNFeDPEC() {
  TkroCustomNFe::SetVersaoManual(TVersaoManual::vm50);
  DanfeSettings()->SetFraseContingencia(
      "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil");
  DanfeSettings()->SetQtdeCopias(2);
}

void TkroNFeDPEC::SetVersaoManual(TVersaoManual aValue) {
  // Their templates are the built-in ones, none of them a DPEC template: a
  // declaration would go out empty.
  if (aValue == TVersaoManual::vm50a || aValue == TVersaoManual::vm60)
    throw EkroNFeVersaoManualException(
        "O modo DPEC não está disponível nas versões 3.10 e 4.00 da NF-e (vm50a e vm60).",
        DiretorioLogErro());
  TkroCustomNFe::SetVersaoManual(aValue);
}

void TkroNFeDPEC::UpdatePathVersaoManual(std::string& aPath) {
  TkroCustomNFe::UpdatePathVersaoManual(aPath);
  aPath += "DPEC";
  aPath += PathDelim;
}

std::string TkroNFeDPEC::GetTemplateFolder() { return DiretorioTemplates(); }

void TkroNFeDPEC::LoadConfig(const std::string& aConfigFile) {
  // The section is set before the base method runs, so that the base works with DPEC as its
  // section; the four load and save overloads all keep this order.
  SetSectionINI("DPEC");
  TkroCustomNFe::LoadConfig(aConfigFile);
}

void TkroNFeDPEC::LoadConfig(TCustomIniFile* aIniContent) {
  SetSectionINI("DPEC");
  TkroCustomNFe::LoadConfig(aIniContent);
}

void TkroNFeDPEC::SaveConfig(const std::string& aConfigFile) {
  SetSectionINI("DPEC");
  TkroCustomNFe::SaveConfig(aConfigFile);
}

void TkroNFeDPEC::SaveConfig(TCustomIniFile* aIniContent) {
  SetSectionINI("DPEC");
  TkroCustomNFe::SaveConfig(aIniContent);
}

// The section is DPEC: its servers files have defaults of their own, and it
// keeps a logo of its own beside the DANFE's.
void TkroNFeDPEC::ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) {
  TkroCustomNFe::ChavesConfig(aChaves);
  internal::MudarPadrao(aChaves, "DPEC", "ArquivoServidoresHom", "nfeServidoresHomDPEC.ini");
  internal::MudarPadrao(aChaves, "DPEC", "ArquivoServidoresProd", "nfeServidoresProdDPEC.ini");
  TDanfeSettings* d = DanfeSettings();
  internal::TChaveConfig logo{"DPEC", "LogotipoEmitente", internal::TTipoChave::Texto};
  logo.Padrao = [] { return std::string(); };
  // The lambdas hold the raw settings pointer, so the key list must not be used after this
  // object's DANFE settings are gone.
  logo.Valor = [d] { return d->LogotipoEmitente(); };
  logo.Definir = [d](const std::string& v) { d->SetLogotipoEmitente(v); };
  aChaves.push_back(std::move(logo));
}

// Cuts the infNFe blocks out of the batch text, turns each into a resNFe summary and wraps them in
// a single infDPEC. The result is unsigned. A batch with no complete block gives an infDPEC with
// no summaries.
std::string TkroNFeDPEC::MontarDPEC(const std::string& aLoteNormal) {
  std::string resumos, ie;
  const std::string abre = "<infNFe", fecha = "</infNFe>";
  // p is moved past the closing tag inside the body, so the step expression searches on from
  // there; an opening tag without its closing one ends the loop and keeps the summaries made so
  // far.
  for (std::size_t p = aLoteNormal.find(abre); p != std::string::npos; p = aLoteNormal.find(abre, p)) {
    const std::size_t fim = aLoteNormal.find(fecha, p);
    if (fim == std::string::npos) break;
    const std::string nota = aLoteNormal.substr(p, fim + fecha.size() - p);
    p = fim + fecha.size();
    // The recipient's tags are read from inside dest only, because the issuer has a CNPJ and a UF
    // of its own in the same note.
    const std::string dest = GetValueTag("dest", nota);
    const std::string cnpj = GetValueTag("CNPJ", dest);
    const std::string documento =
        !cnpj.empty() ? "<CNPJ>" + cnpj + "</CNPJ>" : "<CPF>" + GetValueTag("CPF", dest) + "</CPF>";
    resumos +=
        Format("<resNFe><chNFe>%s</chNFe>%s<UF>%s</UF><vNF>%s</vNF><vICMS>%s</vICMS><vST>%s</vST></resNFe>",
               {ObterNotaID(nota), documento, GetValueTag("UF", dest), GetValueTag("vNF", nota),
                GetValueTagFilho("total", "vICMS", nota), GetValueTag("vST", nota)});
    // ie is overwritten for each note, so the header carries the last note's value; the batch is
    // taken to come from one issuer.
    ie = GetValueTag("IE", GetValueTag("emit", nota));
  }
  // CNPJ() fills both the Id and the issuer's element: 11222333000181 gives the Id
  // "DPEC11222333000181".
  return Format(
      "<infDPEC Id=\"DPEC%s\"><ideDec><cUF>%s</cUF><tpAmb>%s</tpAmb><verProc>%s</verProc><CNPJ>%s</CNPJ>"
      "<IE>%s</IE></ideDec>%s</infDPEC>",
      {CNPJ(), GetLocalCode(), GetTipoAmbiente(Ambiente()), "1.0", CNPJ(), ie, resumos});
}

std::string TkroNFeDPEC::AssinarDPEC(std::string aXMLDpec) {
  IkroVexaUtils* utils = GetVexaUtils();
  // Accents are removed and the text escaped before signing, because the signature covers the
  // content as it stands and a later change to infDPEC would break its digest.
  aXMLDpec = utils->RemoveAccents(aXMLDpec);
  CheckCertificate();
  std::string documento = utils->Escape(Format(LoadTemplate("assinar_dpec.xml"), {aXMLDpec, std::string()}));
  IkroVexaX* vexa = GetVexa();
  vexa->SignerSettings().SetXmlElement("infDPEC");
  // Without an Id there is nothing for the signature to refer to, so this stops before the signer
  // is called.
  if (documento.find(" Id=\"") == std::string::npos)
    throw EkroSignatureException("Campo Id não encontrado para o DPEC", "");
  const std::string referencia = GetReferenceInfo(documento);
  std::string assinado;
  try {
    assinado = vexa->SignXmlById(documento, referencia);
  } catch (const std::exception& e) {
    throw EkroSignatureException(e.what(), "");
  }
  LimparXMLAssinado(assinado);
  return assinado;
}

// Looks the address up in section AN of the servers file. A missing file object, a missing key and
// a blank value all end in the same exception, so a returned address is never empty.
std::string TkroNFeDPEC::EnderecoAN(const std::string& aChave) {
  TIniFile* ini = GetServersIni();
  const std::string endereco = ini ? Trim(ini->ReadString("AN", aChave, "")) : std::string();
  if (endereco.empty())
    throw EkroNFeAddressException("Servidor para %s não definido no arquivo: %s",
                                  {aChave, ini ? ini->FileName() : std::string()}, DiretorioLogErro());
  return endereco;
}

// Returns the service's answer unparsed: getting a text back does not mean the DPEC was accepted,
// and the caller has to read it.
std::string TkroNFeDPEC::EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote) {
  // This runs ahead of the log and outside the second try, so a schema error reaches the caller as
  // EkroNFeSchemaValidationException, not as a SOAP error, and the document is neither logged here
  // nor sent.
  if (ValidarEsquemaAntesEnvio()) {
    try {
      GetVexaUtils()->ValidateSchemaByDirectory(aDPECAssinado, DiretorioEsquemas());
    } catch (const std::exception& e) {
      throw EkroNFeSchemaValidationException(std::string("Validation Error: ") + e.what(), "");
    }
  }
  Log(aDPECAssinado, "envdpec", aNumLote);
  std::string resposta;
  try {
    const std::string endereco = EnderecoAN("NfeRecepcao");
    const std::string envelope = Format(LoadTemplate("pedido_enviardpecnfe.soap"), {aDPECAssinado});
    const std::string ns = std::string(NFeNamespace) + "/wsdl/SCERecepcaoRFB";
    resposta = GetVexa()->PostSOAP(endereco, envelope, ns + "/sceRecepcaoDPEC");
  } catch (const std::exception& e) {
    // The cause stays in the message: without it an address error and a
    // refused certificate look alike.
    throw EkroSoapException("Erro ao enviar DPEC: %s", {e.what()}, DiretorioLogErro());
  }
  Log(resposta, "retdpec", aNumLote);
  return resposta;
}

std::string TkroNFeDPEC::ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam) {
  CheckCertificate();
  const bool porChave = aTpConsulta == TParamConsDPEC::pcChaveNFe;
  // The query type fixes the length: 44 digits for a note key, 15 for a registration number. Any
  // type other than pcChaveNFe is treated as a registration number. Checking here keeps a
  // malformed value out of the request and the log.
  if (porChave && !internal::SoDigitos(aParam, 44))
    throw EkroNFeCheckParams("A Chave da Nota deve possuir 44 dígitos.", "");
  if (!porChave && !internal::SoDigitos(aParam, 15))
    throw EkroNFeCheckParams("O Registro de DPEC deve possuir 15 dígitos.", "");
  const std::string modelo = porChave ? "pedido_consultadpecnfe.xml" : "pedido_consultadpecreg.xml";
  const std::string pedido = Format(LoadTemplate(modelo), {GetTipoAmbiente(Ambiente()), aParam});
  Log(pedido, "ped-sit-dpec", "");
  std::string resposta;
  try {
    // EnderecoAN is called inside the try, so a missing address also arrives as EkroSoapException,
    // with its message in the text.
    const std::string endereco = EnderecoAN("NfeConsulta");
    const std::string envelope = Format(LoadTemplate("pedido_consultadpecnfe.soap"), {pedido});
    const std::string ns = std::string(NFeNamespace) + "/wsdl/SCEConsultaRFB";
    resposta = GetVexa()->PostSOAP(endereco, envelope, ns + "/sceConsultaDPEC");
  } catch (const std::exception& e) {
    throw EkroSoapException("Erro no envio do pacote de consulta DPEC: %s", {e.what()}, DiretorioLogErro());
  }
  Log(resposta, "sit-dpec", "");
  return resposta;
}

// ---- the DANFE with the DPEC registration -------------------------------------

void TkroNFeDPEC::CheckParamsPrint(const std::string& aProtDPEC, const std::string& aDataHoraDPEC) {
  if (aProtDPEC.empty()) throw EkroCheckParams("Número de Protocolo do DPEC não foi informado", "");
  if (aDataHoraDPEC.empty()) throw EkroCheckParams("Data Hora do DPEC não foi informado", "");
}

// The builder prints the registration where the protocol of a contingency
// note goes.
void TkroNFeDPEC::PortaDanfeDPEC(TVerboDanfe aVerbo, const std::string& aXml, const std::string& aLoteNotas,
                                 const std::string& aProtDPEC, const std::string& aDataHoraDPEC,
                                 const std::string& aArquivoModelo, const std::string& aImpressora,
                                 int aFormato, const std::string& aDestino) {
  TkroPastaLogErro pasta(DiretorioLogErro());
  LoadDanfeSettings(false);
  GetParametroArquivoModeloRTM(aArquivoModelo, aLoteNotas);
  TStringList& p = PrintSettings();
  // The settings are loaded first and ExecutarDanfe comes last, so the DPEC number and time are in
  // the print settings when the builder runs.
  p.Add("ProtocoloDPEC=" + aProtDPEC);
  p.Add("DataHoraDPEC=" + aDataHoraDPEC);
  // Printer and export format are set only for the verb that uses them; the other callers pass
  // empty text or 0 in those places.
  if (aVerbo == TVerboDanfe::Imprimir) p.SetValues("Impressora", aImpressora);
  if (aVerbo == TVerboDanfe::Exportar) {
    const std::string destino = DestinoExportacao(aDestino);
    if (destino.empty()) return;  // the host chose no file
    GetParametroSalvarComo(destino);
    p.SetValues("FormatoExportacao", IntToStr(aFormato));
  }
  ExecutarDanfe(aVerbo, aXml);
}

void TkroNFeDPEC::ImprimirDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                const std::string& aImpressora) {
  CheckParamsPrint(aProtDPEC, aDataHoraDPEC);
  PortaDanfeDPEC(TVerboDanfe::Imprimir, GetXmlEscapadoImpressao(aLoteNotas), aLoteNotas, aProtDPEC,
                 aDataHoraDPEC, aArquivoModelo, aImpressora, 0, {});
}

void TkroNFeDPEC::VisualizarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                  const std::string& aDataHoraDPEC, const std::string& aArquivoModelo) {
  CheckParamsPrint(aProtDPEC, aDataHoraDPEC);
  PortaDanfeDPEC(TVerboDanfe::Visualizar, GetXmlEscapadoImpressao(aLoteNotas), aLoteNotas, aProtDPEC,
                 aDataHoraDPEC, aArquivoModelo, {}, 0, {});
}

void TkroNFeDPEC::EditarModeloDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                    const std::string& aDataHoraDPEC, const std::string& aArquivoModelo) {
  CheckParamsPrint(aProtDPEC, aDataHoraDPEC);
  PortaDanfeDPEC(TVerboDanfe::Editar, GetXmlEscapadoImpressao(aLoteNotas), aLoteNotas, aProtDPEC,
                 aDataHoraDPEC, aArquivoModelo, {}, 0, {});
}

void TkroNFeDPEC::ExportarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                int aFormato, const std::string& aExportarParaArquivo) {
  CheckParamsPrint(aProtDPEC, aDataHoraDPEC);
  PortaDanfeDPEC(TVerboDanfe::Exportar, GetXmlEscapadoImpressao(aLoteNotas), aLoteNotas, aProtDPEC,
                 aDataHoraDPEC, aArquivoModelo, {}, aFormato, aExportarParaArquivo);
}

// A preview needs no registration, so zeros stand in for the number and time and CheckParamsPrint
// is not called. Only the text to print goes through EnvolverEmRaizNFe; the model parameter is
// worked out from the notes as they came.
void TkroNFeDPEC::PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  PortaDanfeDPEC(TVerboDanfe::Visualizar, GetXmlEscapadoImpressao(internal::EnvolverEmRaizNFe(aLoteNotas)),
                 aLoteNotas, "000000000000000", "0000-00-00T00:00:00", aArquivoModelo, {}, 0, {});
}

}  // namespace kro
