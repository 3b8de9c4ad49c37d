/*
 * Adapts the note pipeline to a contingency in which notes carry a series from 900 to 999. The
 * overrides for version, configuration, snapshot and events steer the base class: they refuse
 * vm50a and vm60, select the SCAN section and set the state to AN. The main work happens during
 * signing: AssinarNota refreshes the snapshot, then hands each note to PrepararXMLAssinar, which
 * rewrites series and emission type and, when a new key can be built, the key and what depends on
 * it.
 */
#include "nfe/kroNFeSCAN.h"

#include "events/kroNFeEventos.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeVersoes.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// aXml with the text of the first <aTag> inside the first <aGrupo> set to
// aValor; the same element elsewhere (a referenced note's series) stays.
std::string TrocarNoGrupo(const std::string& aXml, const std::string& aGrupo, const std::string& aTag,
                          const std::string& aValor) {
  // The opening tag is found only without attributes. For an ide group at offset 0 whose first
  // child is serie with text 1, inicio is 5, valor 12 and fim 13, so just the character at 12
  // gives way to 900.
  const std::size_t grupo = aXml.find("<" + aGrupo + ">");
  const std::size_t fimGrupo = aXml.find("</" + aGrupo + ">", grupo);
  if (grupo == std::string::npos || fimGrupo == std::string::npos) return aXml;
  const std::string abre = "<" + aTag + ">", fecha = "</" + aTag + ">";
  const std::size_t inicio = aXml.find(abre, grupo);
  // An element found past the group's end belongs elsewhere: the text comes back unchanged, with
  // no error.
  if (inicio == std::string::npos || inicio > fimGrupo) return aXml;
  const std::size_t valor = inicio + abre.size();
  const std::size_t fim = aXml.find(fecha, valor);
  if (fim == std::string::npos || fim > fimGrupo) return aXml;
  return aXml.substr(0, valor) + aValor + aXml.substr(fim);
}

}  // namespace

TkroNFeSCAN::TkroNFeSCAN() { TkroNFe::SetVersaoManual(TVersaoManual::vm50); }

void TkroNFeSCAN::SetVersaoManual(TVersaoManual aValue) {
  if (aValue == TVersaoManual::vm50a || aValue == TVersaoManual::vm60)
    throw EkroNFeVersaoManualException(
        "O Modo SCAN não suporta a versão 3.10 ou 4.00 da NF-e (vm50a ou vm60). Deve-se utilizar a vm50 ou "
        "utilizar o modo SVC.",
        "");
  TkroNFe::SetVersaoManual(aValue);
}

TkroNFeEventos* TkroNFeSCAN::AtualizaDadosNFeEventos() {
  TkroNFeEventos* e = TkroNFe::AtualizaDadosNFeEventos();
  // Set after the base update, so that AN is the last value written.
  e->SetUFWS("AN");
  return e;
}

std::string TkroNFeSCAN::GetTemplateFolder() { return DiretorioTemplates() + "AN" + PathDelim; }

void TkroNFeSCAN::LoadConfig(const std::string& aConfigFile) {
  // The section is chosen before the base call, because ChavesConfig names its keys under SCAN;
  // the other load and save methods keep this order.
  SetSectionINI("SCAN");
  TkroNFe::LoadConfig(aConfigFile);
}

void TkroNFeSCAN::LoadConfig(TCustomIniFile* aIniContent) {
  SetSectionINI("SCAN");
  TkroNFe::LoadConfig(aIniContent);
}

void TkroNFeSCAN::SaveConfig(const std::string& aConfigFile) {
  SetSectionINI("SCAN");
  TkroNFe::SaveConfig(aConfigFile);
}

void TkroNFeSCAN::SaveConfig(TCustomIniFile* aIniContent) {
  SetSectionINI("SCAN");
  TkroNFe::SaveConfig(aIniContent);
}

// The section is SCAN: its servers files have defaults of their own.
void TkroNFeSCAN::ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) {
  // The base list comes first, so that the server file defaults can be changed in it.
  TkroNFe::ChavesConfig(aChaves);
  internal::MudarPadrao(aChaves, "SCAN", "ArquivoServidoresHom", "nfeServidoresHomSCAN.ini");
  internal::MudarPadrao(aChaves, "SCAN", "ArquivoServidoresProd", "nfeServidoresProdSCAN.ini");
  aChaves.push_back(internal::ChaveTexto("SCAN", "Serie", FSerie, "900"));
  aChaves.push_back(internal::ChaveTexto("SCAN", "TpEmis", FTpEmis, "3"));
}

void TkroNFeSCAN::UpdateNFeData() {
  TkroNFe::UpdateNFeData();
  NFeData().UF = "AN";
}

void TkroNFeSCAN::PrepararXMLAssinar(std::string& aXml) {
  // An emptied TpEmis falls back to 3 and the field keeps it; an empty series is refused instead.
  if (FTpEmis.empty()) FTpEmis = "3";
  if (aXml.empty()) throw EkroNFeCheckParams("Obrigatório informar o XML que será tratado", "");
  if (FSerie.empty())
    throw EkroNFeCheckParams("Obrigatório informar a Série para emissão em contingência SCAN (900 a 999)",
                             "");
  const int serie = StrToInt(FSerie);
  // Both ends are valid: 900 and 999 pass, 899 and 1000 raise before aXml is changed.
  if (serie < 900 || serie > 999)
    throw EkroNFeCheckParams("A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999", "");

  // Only the note's own identification: a referenced note keeps its series.
  aXml = TrocarNoGrupo(aXml, "ide", "serie", FSerie);
  aXml = TrocarNoGrupo(aXml, "ide", "tpEmis", FTpEmis);

  const std::string marca = "infNFe Id=\"NFe";
  const std::size_t p = aXml.find(marca);
  const std::string chaveAntiga = p == std::string::npos ? std::string() : aXml.substr(p + marca.size(), 44);
  // The key is the issuer's, whichever CNPJ the component is configured with.
  const std::string emit = GetValueTag("emit", aXml);
  std::string emitente = GetValueTag("CNPJ", emit);
  if (emitente.empty()) emitente = GetValueTag("CPF", emit);
  if (emitente.empty()) emitente = CNPJ();
  // The emission type enters the key only for versions with ChaveComTpEmis; otherwise an empty
  // string is passed.
  const std::string tpEmis = InfoVersaoManual(VersaoManual()).ChaveComTpEmis ? FTpEmis : std::string();
  const std::string chave =
      CalculaChaveNFe(GetValueTag("dEmi", aXml), GetValueTag("cUF", aXml), emitente, GetValueTag("mod", aXml),
                      FSerie, GetValueTag("nNF", aXml), GetValueTag("cNF", aXml), tpEmis);
  // Without an old key to replace or a new one of 44 characters, key, cDV and digest stay as they
  // were. After a change, AssinarNota no longer finds the Id it read earlier and reads it again.
  if (chave.size() == 44 && !chaveAntiga.empty()) {
    aXml = StringReplace(aXml, chaveAntiga, chave);
    // Index 43 is the 44th and last character, the check digit: a key ending in 7 puts 7 in cDV.
    aXml = TrocarNoGrupo(aXml, "ide", "cDV", chave.substr(43, 1));
    // The responsible's digest covers the key: it must follow the new one.
    if (!CSRT().empty() && aXml.find("<hashCSRT>") != std::string::npos)
      aXml = TrocarNoGrupo(aXml, "infRespTec", "hashCSRT", CalcularHashCSRT(chave, CSRT()));
  }
  TkroNFe::PrepararXMLAssinar(aXml);
}

}  // namespace kro
