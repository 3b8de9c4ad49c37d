// Notes made up for the DANFE tests, and a services object whose report verbs
// only record what they were handed.
#pragma once

#include <string>
#include <vector>

#include "danfe/kroNFeDanfeComponente.h"
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"
#include "nfe/kroNFeFakes.h"

namespace kro::test {

// What a made-up note varies; the defaults give an authorised note of layout
// 4.00 with one item.
struct TNotaTeste {
  int itens = 1;
  // Appears as given in the nNF element but fills nine places of the key, so "1" brings one digit
  // there and eight of padding.
  std::string nNF = "1";
  // Needs 14 digits, because it enters the key unpadded and a shorter one would shift everything
  // behind it.
  std::string cnpjEmit = "99999999000191";
  std::string tpEmis = "1";
  std::string tpImp = "1";
  std::string tpAmb = "1";
  std::string cStat = "100";
  bool protocolo = true;
  // The identifying element with its tags, not a bare value, so a test can put a CPF there in
  // place of the CNPJ.
  std::string dest = "<CNPJ>11222333000181</CNPJ>";
  std::string destUF = "SP";
  // Serves as product total, note total and payment alike and is not summed from the items: the
  // default single item is worth 1.25 while the note says 100.00.
  std::string vNF = "100.00";
  std::string vBC = "0.00";
  std::string vBCST = "0.00";
  std::string ide;   // extra ide elements (NFref, dhCont, xJust)
  std::string cobr;  // the cobr group, whole
  std::string transp = "<transp><modFrete>9</modFrete></transp>";
  std::string infAdic;    // the infAdic group, whole
  std::string itemExtra;  // inside prod of every item
};

inline std::string CodigoItem(int i) { return "P" + PadLeft(IntToStr(i), 4); }
inline std::string DescricaoItem(int i) { return "PRODUTO NUMERO " + IntToStr(i); }
// Item 3 gives "3.25". The same text is both unit price and item total, which agree because the
// quantity is fixed at 1.0000.
inline std::string TotalItem(int i) { return IntToStr(i) + ".25"; }

// The 44-digit key of a note: UF 35, April 2022, model 55, series 1.
inline std::string ChaveTeste(const TNotaTeste& n) {
  // The parts add up to 43 digits: 6 for state, year and month, 14 for the CNPJ, 2 for the model,
  // 3 for the series, 9 for the number, 1 for tpEmis and 8 for the code that cNF repeats.
  std::string k = "352204" + n.cnpjEmit + "55" + "001" + PadLeft(n.nNF, 9) + n.tpEmis + "12345678";
  // The check digit comes last because it is computed over the 43 digits before it; NotaTeste
  // takes it back out with substr(43) to fill cDV.
  return k + CalculaDigitoModulo11(k, 9, false);
}

// Joins the text without escaping, so the fields of n must already be well-formed XML content;
// whole groups such as cobr are spliced in exactly as given.
inline std::string NotaTeste(const TNotaTeste& n) {
  const std::string chave = ChaveTeste(n);
  std::string dets;
  for (int i = 1; i <= n.itens; ++i)
    dets += "<det nItem=\"" + IntToStr(i) + "\"><prod><cProd>" + CodigoItem(i) +
            "</cProd><cEAN>SEM GTIN</cEAN><xProd>" + DescricaoItem(i) +
            "</xProd><NCM>61091000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>" +
            TotalItem(i) + "</vUnCom><vProd>" + TotalItem(i) +
            "</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>" +
            TotalItem(i) + "</vUnTrib><indTot>1</indTot>" + n.itemExtra +
            "</prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
            "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></"
            "imposto></det>";
  // Id, cDV and, in the protocol, chNFe come from the one chave, so a test that varies nNF,
  // cnpjEmit or tpEmis keeps them in step.
  std::string nfe =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" + chave +
      "\"><ide><cUF>35</cUF><cNF>12345678</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>" +
      n.nNF +
      "</nNF><dhEmi>2022-04-05T10:20:19-03:00</dhEmi><dhSaiEnt>2022-04-06T11:21:22-03:00</dhSaiEnt>"
      "<tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>" +
      n.tpImp + "</tpImp><tpEmis>" + n.tpEmis + "</tpEmis><cDV>" + chave.substr(43) + "</cDV><tpAmb>" +
      n.tpAmb + "</tpAmb><finNFe>1</finNFe>" + n.ide + "</ide><emit><CNPJ>" + n.cnpjEmit +
      "</CNPJ><xNome>EMITENTE TESTE LTDA</xNome><enderEmit><xLgr>RUA A</xLgr><nro>10</nro>"
      "<xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP>"
      "</enderEmit><IE>111111111111</IE><CRT>1</CRT></emit><dest>" +
      n.dest +
      "<xNome>DESTINATARIO TESTE</xNome><enderDest><xLgr>RUA B</xLgr><nro>20</nro>"
      "<xBairro>BAIRRO</xBairro><xMun>CAMPINAS</xMun><UF>" +
      n.destUF + "</UF></enderDest><indIEDest>9</indIEDest></dest>" + dets + "<total><ICMSTot><vBC>" + n.vBC +
      "</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vBCST>" + n.vBCST +
      "</vBCST><vST>0.00</vST><vProd>" + n.vNF + "</vProd><vNF>" + n.vNF + "</vNF></ICMSTot></total>" +
      n.transp + n.cobr + "<pag><detPag><tPag>01</tPag><vPag>" + n.vNF + "</vPag></detPag></pag>" +
      n.infAdic + "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>";
  // A note without protocol has NFe itself as its root element, and cStat then has no effect.
  if (!n.protocolo) return nfe;
  return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + nfe +
         "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>" + chave +
         "</chNFe><dhRecbto>2022-04-05T10:21:00-03:00</dhRecbto><nProt>135220000000001</nProt><cStat>" +
         n.cStat + "</cStat><xMotivo>MOTIVO " + n.cStat + "</xMotivo></infProt></protNFe></nfeProc>";
}

// Print settings that keep every value.
class PrintSettingsSpy : public IPrintSettings {
 public:
  std::string RTMFile() const override { return rtm; }
  void SetRTMFile(const std::string& v) override { rtm = v; }
  std::string PrinterName() const override { return printer; }
  void SetPrinterName(const std::string& v) override { printer = v; }
  std::string SaveAs() const override { return saveAs; }
  void SetSaveAs(const std::string& v) override { saveAs = v; }
  std::string XML() const override { return xml; }
  void SetXML(const std::string& v) override { xml = v; }
  std::string Params() const override { return params; }
  void SetParams(const std::string& v) override { params = v; }
  int Copies() const override { return copies; }
  void SetCopies(int v) override { copies = v; }
  std::string DataSources() const override { return sources; }
  void SetDataSources(const std::string& v) override { sources = v; }
  int ReportFormat() const override { return format; }
  void SetReportFormat(int v) override { format = v; }
  std::string Logo() const override { return logo; }
  void SetLogo(const std::string& v) override { logo = v; }
  int ReportDuplex() const override { return duplex; }
  void SetReportDuplex(int v) override { duplex = v; }

  std::string rtm, printer, saveAs, xml, params, sources, logo;
  // Copies and duplex start at 7 and 5 rather than 0, so a test can tell whether the code it runs
  // has changed them.
  int copies = 7, format = 0, duplex = 5;
};

// Records the report verbs; reportFailure makes them raise.
class ReportSpy : public FakeVexaX {
 public:
  void PrintReport() override { Run("Print"); }
  void PreviewReport() override { Run("Preview"); }
  void EditReport() override { Run("Edit"); }
  void ExportReport() override { Run("Export"); }
  // Hands out the same member each time, so what was set before a verb can still be read from
  // settings afterwards.
  IPrintSettings& PrintSettings() override { return settings; }

  // The verb is recorded before anything can fail, so a raising call still shows in verbs.
  // onReport runs next and sees the settings as the caller left them.
  void Run(const char* verb) {
    verbs.push_back(verb);
    // Calling an empty std::function would itself throw, hence the check.
    if (onReport) onReport();
    if (!reportFailure.empty()) throw EkroVexaException(reportFailure);
  }
  PrintSettingsSpy settings;
  std::vector<std::string> verbs;
  std::string reportFailure;
  std::function<void()> onReport;
};

}  // namespace kro::test
