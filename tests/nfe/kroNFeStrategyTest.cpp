// The version strategies: what each manual version posts for each operation
// (endpoint key, envelope, SOAP action, result element, namespace), how
// answers come back, and the failures of the exchange.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "authority/kroAuthorityPeer.h"
#include "foundation/kroNFeConsts.h"
#include "kroNFeFakes.h"
#include "nfe/kroNFE30Intf.h"
#include "nfe/kroNFE40Intf.h"
#include "nfe/kroNFE50Intf.h"
#include "nfe/kroNFE50aIntf.h"
#include "nfe/kroNFE60Intf.h"
#include "platform/vcl/kroVclIniFiles.h"

namespace kro {
namespace {

// Must stay above kLote, kCanc and kInut: strings at namespace scope are built top to bottom
// within a file, and those three concatenate this one.
const std::string N = NFeNamespace;
const std::string kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
// Gives the namespace of a service, so W("NfeConsulta2") is N + "/wsdl/NfeConsulta2". The tests
// use it for the message element and, with "/" and a method name appended, for the SOAP action.
std::string W(const std::string& aService) { return N + "/wsdl/" + aService; }

// Captures every PostSOAP and answers with a scripted text.
class CapturingVexa : public test::FakeVexaX {
 public:
  // The request is stored and counted before anything can go wrong, so url, content, action and
  // posts also describe an exchange that failed.
  std::string PostSOAP(const std::string& aURL, const std::string& aContent,
                       const std::string& aSoapAction) override {
    url = aURL;
    content = aContent;
    action = aSoapAction;
    ++posts;
    // A hook that throws ends the call here with the request already captured; one that returns
    // lets the scripted answer go out as usual.
    if (failure) failure();
    return answer;
  }
  std::string url, content, action;
  // The default is a small but complete SOAP envelope, because the strategies refuse an answer
  // that is not one. Tests that look only at the request need not script anything.
  std::string answer =
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
      "<nfeResultMsg><retX xmlns=\"http://www.portalfiscal.inf.br/nfe\"/></nfeResultMsg>"
      "</soap:Body></soap:Envelope>";
  std::function<void()> failure;
  // Counts over the life of the fixture, not per strategy; a test that loops over versions has to
  // reset it before it expects 1.
  int posts = 0;
};

// Request and envelope files of the manuals that read their templates from
// disk. Each envelope names its own service, as the published WSDL does.
void WriteOldTemplates(const std::string& aFolder) {
  ForceDirectories(aFolder);
  // The name is appended directly, so aFolder must end in a slash. The folder itself has to exist
  // by now, hence the call above.
  auto put = [&](const std::string& name, const std::string& text) { WriteFileBytes(aFolder + name, text); };
  // The %s marks carry no names, so their order decides which value lands where: here the
  // environment first, then the UF code. A template that swaps them would still be valid XML with
  // the wrong values.
  put("pedido_status.xml", "<consStatServ xmlns=\"" + N +
                               "\" versao=\"2.00\"><tpAmb>%s</tpAmb><cUF>%s</cUF><xServ>STATUS</xServ>"
                               "</consStatServ>");
  // The signed cancellation is already the whole request, root element included, so the template
  // adds nothing around it. The same holds for pedido_inutilizarnf.xml.
  put("pedido_cancelarnf.xml", "%s");
  put("pedido_consultanf.xml",
      "<consSitNFe xmlns=\"" + N +
          "\" versao=\"2.01\"><tpAmb>%s</tpAmb><xServ>CONSULTAR</xServ><chNFe>%s</chNFe>"
          "</consSitNFe>");
  put("pedido_consultarecibo.xml",
      "<consReciNFe xmlns=\"" + N + "\" versao=\"2.00\"><tpAmb>%s</tpAmb><nRec>%s</nRec></consReciNFe>");
  put("pedido_inutilizarnf.xml", "%s");
  // The second mark stands outside any element because the caller passes the filter as markup, for
  // example <CNPJ>12345678000195</CNPJ>, and it becomes a child of infCons.
  put("pedido_consultacadastro.xml", "<ConsCad xmlns=\"" + N +
                                         "\" versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>%s</UF>%s"
                                         "</infCons></ConsCad>");
  // Each envelope has two marks, the UF code in the header and then the request in the body. The
  // service namespace is written into both nfeCabecMsg and nfeDadosMsg, which is what lets the
  // tests tell one envelope file from another.
  auto envelope = [&](const std::string& name, const std::string& service) {
    put(name, "<soap12:Envelope xmlns:soap12=\"" + kSoap12 + "\"><soap12:Header><nfeCabecMsg xmlns=\"" +
                  W(service) +
                  "\"><cUF>%s</cUF><versaoDados>2.00</versaoDados></nfeCabecMsg></soap12:Header>"
                  "<soap12:Body><nfeDadosMsg xmlns=\"" +
                  W(service) +
                  "\">%s</nfeDadosMsg></soap12:Body>"
                  "</soap12:Envelope>");
  };
  envelope("pedido_status.soap", "NfeStatusServico2");
  envelope("pedido_cancelarnf.soap", "NfeCancelamento2");
  envelope("pedido_consultanf.soap", "NfeConsulta2");
  envelope("pedido_consultarecibo.soap", "NfeRetRecepcao2");
  envelope("pedido_enviarnfe.soap", "NfeRecepcao2");
  envelope("pedido_inutilizarnf.soap", "NfeInutilizacao2");
  // Three names meet here: the file says consultacadastro, the service is CadConsultaCadastro2 and
  // the server key is CadConsulta or CadConsulta2. None can be derived from another.
  envelope("pedido_consultacadastro.soap", "CadConsultaCadastro2");
}

const char* PastaVersao(TVersaoManual v) { return InfoVersaoManual(v).Pasta; }

// Holds one set of data for all strategies of a test. A strategy gets pointers to dados, vexa and
// utils, so a test can change dados after building one and see the next call follow. It also means
// that a strategy must not outlive the fixture.
class StrategyTest : public test::TempDirTest {
 protected:
  // The order matters: the base set-up comes first since the files go below Dir(), and
  // servidores.ini is written before TIniFile is opened on it.
  void SetUp() override {
    TempDirTest::SetUp();
    utils = CreateVexaUtils();
    WriteFileBytes(Dir() + "servidores.ini", Servers());
    ini = std::make_unique<TIniFile>(Dir() + "servidores.ini");
    dados.ServersIni = ini.get();
    dados.UF = "SP";
    dados.LocalCode = "35";
    dados.AmbienteStr = "2";
  }
  // Every key of every version, each to an address that names it and its
  // section.
  static std::string Servers() {
    std::string ini;
    for (std::string secao : {"SP", "MG", "BA", "SVCAN"}) {
      ini += "[" + secao + "]\n";
      for (std::string base : {"NfeStatusServico", "NfeCancelamento", "NfeConsulta", "NfeRetRecepcao",
                               "NfeRecepcao", "NfeInutilizacao", "CadConsulta"})
        for (std::string suffix : {"", "2", "3", "4"})
          ini += base + suffix + "=https://" + LowerCase(secao) + ".test/" + base + suffix + "\n";
    }
    return ini;
  }
  // Points the shared dados at the version and its template folder before building. Building a
  // second strategy therefore moves the first one to the new version's folder as well; a test that
  // needs other values in dados has to set them after this call.
  std::unique_ptr<TkroNFEInterface> Strategy(TVersaoManual aVersao) {
    dados.VersaoManual = aVersao;
    dados.DiretorioTemplates = Dir() + "Templates/" + PastaVersao(aVersao) + "/";
    // The two newer manuals get no files at all, so their passing tests also show that they need
    // none. For the others only the SP folder is filled, and an operation under another UF would
    // find no template.
    if (aVersao != TVersaoManual::vm50a && aVersao != TVersaoManual::vm60)
      WriteOldTemplates(dados.DiretorioTemplates + "SP/");
    return CriarNFeIntf(InfoVersaoManual(aVersao).Estrategia, &dados, &vexa, utils.get());
  }
  std::string Select(const std::string& aXml, const std::string& aXPath, bool aText = true) {
    std::string value;
    if (!utils->XPathSelectSingleNode(aXml, aXPath, value, "", aText)) return "<none>";
    return value;
  }

  // Uses only the found or not found result and drops the value, so the XPath has to carry the
  // whole condition, namespace included.
  bool Has(const std::string& aXml, const std::string& aXPath) {
    std::string value;
    return utils->XPathSelectSingleNode(aXml, aXPath, value, "", false);
  }

  TNFeData dados;
  // Keeps just the last request, so content must be examined before the next operation overwrites
  // it.
  CapturingVexa vexa;
  std::unique_ptr<IkroVexaUtils> utils;
  // Owns the file that dados.ServersIni points to without owning it. Whoever replaces this object
  // must set that pointer again.
  std::unique_ptr<TIniFile> ini;
};

// A key of 44 digits that begins with UF 35, year and month 2401 and the CNPJ 12345678000195.
const std::string kChave = "35240112345678000195550010000000101000000108";
// Has neither a declaration nor a CR LF, so cleaning leaves it as it is and the compressed rows
// can compare the unpacked batch with it byte for byte.
const std::string kLote = "<enviNFe xmlns=\"" + N + "\" versao=\"4.00\"><idLote>7</idLote></enviNFe>";
// Signed documents arrive with a bare declaration and CR LF line ends.
const std::string kCanc =
    "<?xml version=\"1.0\"?><cancNFe xmlns=\"" + N + "\" versao=\"2.00\">\r\n<infCanc Id=\"ID1\"/></cancNFe>";
// Together with kCanc this is the test document that contains what the cleaning removes. Without
// the declaration and the line break in them, the last two checks of the table test would have
// nothing to catch.
const std::string kInut =
    "<?xml version=\"1.0\"?><inutNFe xmlns=\"" + N + "\" versao=\"4.00\">\r\n<infInut Id=\"ID1\"/></inutNFe>";

// One expected exchange. The key is both the name looked up in the ini file and the end of the
// expected URL, since Servers() gives each key an address that ends with it. A null document marks
// a compressed batch, whose root element cannot be seen in the envelope.
struct TCase {
  TVersaoManual versao;
  TNFeOperacao op;
  const char* key;
  std::string action;
  std::string ns;
  const char* document;  // local name of the request's root inside the envelope
};

// Turns an operation into a call with fixed arguments, so that a table row needs only the enum
// value. The Zip operations differ from their plain forms only in the last argument.
std::string Executar(TkroNFEInterface& s, TNFeOperacao op) {
  switch (op) {
    case TNFeOperacao::StatusDoServico:
      return s.StatusDoServico();
    case TNFeOperacao::CancelarNF:
      return s.CancelarNF(kCanc);
    case TNFeOperacao::ConsultarNF:
      return s.ConsultarNF(kChave);
    case TNFeOperacao::ConsultarRecibo:
      return s.ConsultarRecibo("351000000000001");
    // The batch number matches the idLote inside kLote.
    case TNFeOperacao::EnviarNF:
      return s.EnviarNF("7", kLote, false);
    case TNFeOperacao::EnviarNFZip:
      return s.EnviarNF("7", kLote, true);
    case TNFeOperacao::EnviarNFSincrono:
      return s.EnviarNFSincrono("7", kLote, false);
    case TNFeOperacao::EnviarNFSincronoZip:
      return s.EnviarNFSincrono("7", kLote, true);
    case TNFeOperacao::InutilizarNF:
      return s.InutilizarNF(kInut);
    case TNFeOperacao::ConsultarCadastro:
      return s.ConsultarCadastro("SP", "<CNPJ>12345678000195</CNPJ>");
  }
  // Reached only by a value outside the cases above; the empty string satisfies the return type.
  return {};
}

// Builds 50 rows: 8 for each of the four older manuals and 9 for each of the two newer ones. The
// older ones have no synchronous rows because that call raises EAbstractError there, and the newer
// ones have no CancelarNF row. Names are written out rather than computed, so that the table does
// not share a naming rule with the code it checks.
std::vector<TCase> Cases() {
  using V = TVersaoManual;
  using O = TNFeOperacao;
  std::vector<TCase> c;
  // Layout 2.00 services, keys without suffix (vm202a, vm30) or with 2 (vm40, vm50).
  for (V v : {V::vm202a, V::vm30, V::vm40, V::vm50}) {
    // Only the server key depends on this flag. Under vm30 the status query looks up
    // NfeStatusServico and under vm40 NfeStatusServico2, yet both post to the NfeStatusServico2
    // namespace.
    bool two = v == V::vm40 || v == V::vm50;
    auto k = [&](const char* a, const char* b) { return two ? b : a; };
    c.push_back({v, O::StatusDoServico, k("NfeStatusServico", "NfeStatusServico2"),
                 W("NfeStatusServico2") + "/nfeStatusServicoNF2", W("NfeStatusServico2"), "consStatServ"});
    c.push_back({v, O::CancelarNF, k("NfeCancelamento", "NfeCancelamento2"),
                 W("NfeCancelamento2") + "/nfeCancelamentoNF2", W("NfeCancelamento2"), "cancNFe"});
    c.push_back({v, O::ConsultarNF, k("NfeConsulta", "NfeConsulta2"), W("NfeConsulta2") + "/nfeConsultaNF2",
                 W("NfeConsulta2"), "consSitNFe"});
    // The method here is nfeRetRecepcao2, without the NF2 ending of the status and query methods,
    // so a pattern taken from the rows above would give a wrong action.
    c.push_back({v, O::ConsultarRecibo, k("NfeRetRecepcao", "NfeRetRecepcao2"),
                 W("NfeRetRecepcao2") + "/nfeRetRecepcao2", W("NfeRetRecepcao2"), "consReciNFe"});
    // The batch goes uncompressed whatever the flag says.
    for (O op : {O::EnviarNF, O::EnviarNFZip})
      c.push_back({v, op, k("NfeRecepcao", "NfeRecepcao2"), W("NfeRecepcao2") + "/nfeRecepcaoLote2",
                   W("NfeRecepcao2"), "enviNFe"});
    c.push_back({v, O::InutilizarNF, k("NfeInutilizacao", "NfeInutilizacao2"),
                 W("NfeInutilizacao2") + "/nfeInutilizacaoNF2", W("NfeInutilizacao2"), "inutNFe"});
    c.push_back({v, O::ConsultarCadastro, k("CadConsulta", "CadConsulta2"),
                 W("CadConsultaCadastro2") + "/consultaCadastro2", W("CadConsultaCadastro2"), "ConsCad"});
  }
  // Layout 3.10.
  c.push_back({V::vm50a, O::StatusDoServico, "NfeStatusServico3",
               W("NfeStatusServico2") + "/nfeStatusServicoNF2", W("NfeStatusServico2"), "consStatServ"});
  // Key and service part ways in this layout: the address is found under suffix 3 while the
  // service and its method keep the 2.
  c.push_back({V::vm50a, O::ConsultarNF, "NfeConsulta3", W("NfeConsulta2") + "/nfeConsultaNF2",
               W("NfeConsulta2"), "consSitNFe"});
  c.push_back({V::vm50a, O::ConsultarRecibo, "NfeRetRecepcao3",
               W("NfeRetAutorizacao") + "/nfeRetAutorizacaoLote", W("NfeRetAutorizacao"), "consReciNFe"});
  c.push_back({V::vm50a, O::EnviarNF, "NfeRecepcao3", W("NfeAutorizacao") + "/nfeAutorizacaoLote",
               W("NfeAutorizacao"), "enviNFe"});
  // Compression changes the action, which gains "Zip", and the message element. The key and the
  // namespace stay those of the plain batch.
  c.push_back({V::vm50a, O::EnviarNFZip, "NfeRecepcao3", W("NfeAutorizacao") + "/nfeAutorizacaoLoteZip",
               W("NfeAutorizacao"), nullptr});
  c.push_back({V::vm50a, O::EnviarNFSincrono, "NfeRecepcao3", W("NfeAutorizacao") + "/nfeAutorizacaoLote",
               W("NfeAutorizacao"), "enviNFe"});
  c.push_back({V::vm50a, O::EnviarNFSincronoZip, "NfeRecepcao3",
               W("NfeAutorizacao") + "/nfeAutorizacaoLoteZip", W("NfeAutorizacao"), nullptr});
  c.push_back({V::vm50a, O::InutilizarNF, "NfeInutilizacao3", W("NfeInutilizacao2") + "/nfeInutilizacaoNF2",
               W("NfeInutilizacao2"), "inutNFe"});
  c.push_back({V::vm50a, O::ConsultarCadastro, "CadConsulta3",
               W("CadConsultaCadastro2") + "/consultaCadastro2", W("CadConsultaCadastro2"), "ConsCad"});
  // Layout 4.00, as its WSDL publishes it.
  c.push_back({V::vm60, O::StatusDoServico, "NfeStatusServico4",
               W("NFeStatusServico4") + "/nfeStatusServicoNF", W("NFeStatusServico4"), "consStatServ"});
  // Mind the capitals, since the comparisons are case sensitive: the ini key is written Nfe and
  // the service NFe. The names differ further here, NfeConsulta4 against NFeConsultaProtocolo4.
  c.push_back({V::vm60, O::ConsultarNF, "NfeConsulta4", W("NFeConsultaProtocolo4") + "/nfeConsultaNF",
               W("NFeConsultaProtocolo4"), "consSitNFe"});
  c.push_back({V::vm60, O::ConsultarRecibo, "NfeRetRecepcao4",
               W("NFeRetAutorizacao4") + "/nfeRetAutorizacaoLote", W("NFeRetAutorizacao4"), "consReciNFe"});
  c.push_back({V::vm60, O::EnviarNF, "NfeRecepcao4", W("NFeAutorizacao4") + "/nfeAutorizacaoLote",
               W("NFeAutorizacao4"), "enviNFe"});
  c.push_back({V::vm60, O::EnviarNFZip, "NfeRecepcao4", W("NFeAutorizacao4") + "/nfeAutorizacaoLoteZip",
               W("NFeAutorizacao4"), nullptr});
  // Expects the same values as the EnviarNF row, since both kinds of send share one service and
  // method.
  c.push_back({V::vm60, O::EnviarNFSincrono, "NfeRecepcao4", W("NFeAutorizacao4") + "/nfeAutorizacaoLote",
               W("NFeAutorizacao4"), "enviNFe"});
  c.push_back({V::vm60, O::EnviarNFSincronoZip, "NfeRecepcao4",
               W("NFeAutorizacao4") + "/nfeAutorizacaoLoteZip", W("NFeAutorizacao4"), nullptr});
  c.push_back({V::vm60, O::InutilizarNF, "NfeInutilizacao4", W("NFeInutilizacao4") + "/nfeInutilizacaoNF",
               W("NFeInutilizacao4"), "inutNFe"});
  c.push_back({V::vm60, O::ConsultarCadastro, "CadConsulta4", W("CadConsultaCadastro4") + "/consultaCadastro",
               W("CadConsultaCadastro4"), "ConsCad"});
  return c;
}

TEST_F(StrategyTest, EveryVersionPostsEachOperationWithThePublishedNames) {
  for (const TCase& t : Cases()) {
    auto s = Strategy(t.versao);
    // Failures in every row point at the same source lines; the trace adds the folder, key and
    // action that identify the row.
    SCOPED_TRACE(std::string(PastaVersao(t.versao)) + " " + t.key + " " + t.action);
    // One vexa serves all rows, so without this reset the count would be 2 at the second row.
    vexa.posts = 0;
    // An ASSERT returns from the test, so the first row that throws or does not post ends the
    // loop. The checks below would otherwise read the request of the row before.
    ASSERT_NO_THROW(Executar(*s, t.op));
    ASSERT_EQ(vexa.posts, 1);
    EXPECT_EQ(vexa.url, std::string("https://sp.test/") + t.key);
    EXPECT_EQ(vexa.action, t.action);

    // The envelope: SOAP 1.2, its message element in the target namespace.
    const std::string& env = vexa.content;
    // Comes before the XPath checks, because on text that does not parse they would report a
    // missing node instead of the real cause.
    ASSERT_TRUE(utils->IsValidXml(env)) << env;
    EXPECT_TRUE(Has(env, "/*[local-name()='Envelope' and namespace-uri()='" + kSoap12 + "']"));
    // Takes the first child of Body by position, whatever its name or prefix. The paths use
    // local-name() since a plain name in XPath 1.0 matches only elements without a namespace, and
    // these all have one.
    std::string message = "/*/*[local-name()='Body']/*[1]";
    EXPECT_TRUE(Has(env, message + "[namespace-uri()='" + t.ns + "']")) << env;
    // Layouts up to 3.10 carry the UF code in the header.
    if (t.versao != TVersaoManual::vm60) {
      EXPECT_EQ(Select(env, "//*[local-name()='nfeCabecMsg']/*[local-name()='cUF']"), "35") << env;
    }
    if (t.document) {
      // The namespace test matters here: a request written without its own xmlns would inherit the
      // WSDL namespace of the message element around it and look right by local name alone.
      std::string doc = "/*/*[local-name()='Body']//*[local-name()='" + std::string(t.document) + "']";
      EXPECT_TRUE(Has(env, doc + "[namespace-uri()='" + N + "']")) << env;
    } else {
      // The compressed batch: the escaped batch, gzipped, in base64.
      EXPECT_TRUE(Has(env, message + "[local-name()='nfeDadosMsgZip']")) << env;
      // Unpacking and comparing, instead of comparing base64 text, keeps the test independent of
      // how the compressor encodes the same bytes.
      EXPECT_EQ(utils->DecompressBase64Gz(Select(env, message), true, ""), kLote);
    }
    // Signed documents lose their bare declaration and CR LF pairs.
    EXPECT_EQ(env.find("<?xml version=\"1.0\"?>"), std::string::npos);
    // Searched in the raw text, because an XML parser turns CR LF into LF before an XPath could
    // see it.
    EXPECT_EQ(env.find("\r\n"), std::string::npos);
  }
}

// Template folders of manual vm30 name the send envelope ".xml"; folders made
// for the later manuals name it ".soap", and both must keep working.
TEST_F(StrategyTest, TheVm30SendEnvelopeIsReadUnderEitherName) {
  // Both versions are served by the NFe30 class.
  for (TVersaoManual v : {TVersaoManual::vm202a, TVersaoManual::vm30}) {
    auto s = Strategy(v);
    const std::string pasta = dados.DiretorioTemplates + "SP/";
    // From here both files exist, as Strategy() has already written the ".soap" one, and the
    // ".xml" one has to win. The origem attribute tells which was read. The two marks stay side by
    // side even without a header, because the same two values are filled in, the UF code and the
    // batch.
    WriteFileBytes(pasta + "pedido_enviarnfe.xml",
                   "<soap12:Envelope xmlns:soap12=\"" + kSoap12 + "\"><soap12:Body><nfeDadosMsg xmlns=\"" +
                       W("NfeRecepcao2") +
                       "\" origem=\"xml\">%s%s</nfeDadosMsg></soap12:Body></soap12:Envelope>");
    s->EnviarNF("1", kLote, false);
    EXPECT_EQ(Select(vexa.content, "//*[local-name()='nfeDadosMsg']/@origem"), "xml");
    // The strategy is kept while the file goes away, so the second send also shows that the name
    // is looked up at each call and not once at construction.
    DeleteFile(pasta + "pedido_enviarnfe.xml");
    s->EnviarNF("1", kLote, false);
    EXPECT_EQ(Select(vexa.content, "//*[local-name()='nfeDadosMsg']/@origem"), "<none>");
    // Proves that the missing attribute above comes from the other envelope with the batch in it,
    // and not from an empty or foreign request.
    EXPECT_TRUE(Has(vexa.content, "//*[local-name()='enviNFe']")) << vexa.content;
  }
}

TEST_F(StrategyTest, RequestsCarryTheSnapshotAtTheMomentOfTheCall) {
  auto s = Strategy(TVersaoManual::vm60);
  s->ConsultarNF(kChave);
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='chNFe']"), kChave);
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='tpAmb']"), "2");
  // Changes the data behind a strategy that has already made a request. Anything it had copied at
  // construction or at the first call would show up as SP, 35 or 2 below.
  dados.AmbienteStr = "1";
  dados.UF = "MG";
  dados.LocalCode = "31";
  dados.ModoOperacao = TModoOperacao::moSVCAN;
  s->StatusDoServico();
  // The operation mode picks the section before the UF does: MG has its own address, yet SVCAN's
  // is used, while the cUF sent remains that of MG.
  EXPECT_EQ(vexa.url, "https://svcan.test/NfeStatusServico4");
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='cUF']"), "31");
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='tpAmb']"), "1");
  // The register query of MG: its envelope has the UF code written in, its
  // message is in the layout 4.00 namespace and the action is the one MG
  // publishes.
  dados.ModoOperacao = TModoOperacao::moNormal;
  // Works only in normal mode, set just above, and with a [MG] section in the ini file.
  s->ConsultarCadastro("MG", "<IE>0620000000000</IE>");
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='nfeCabecMsg']/*[local-name()='cUF']"), "31");
  EXPECT_EQ(Select(vexa.content, "//*[local-name()='infCons']/*[local-name()='IE']"), "0620000000000");
  EXPECT_TRUE(
      Has(vexa.content, "/*/*[local-name()='Body']/*[local-name()='nfeDadosMsg' and namespace-uri()='" +
                            W("CadConsultaCadastro4") + "']"))
      << vexa.content;
  EXPECT_EQ(vexa.action, W("CadConsultaCadastro4") + "/consultaCadastro4");
  dados.UF = "BA";
  s->ConsultarCadastro("BA", "<IE>0620000000000</IE>");
  // The counterpart of the MG case: another UF gets the action without the final 4, so the
  // exception must not spread to the rest.
  EXPECT_EQ(vexa.action, W("CadConsultaCadastro4") + "/consultaCadastro");
}

TEST_F(StrategyTest, NoEndpointFailsFirstNamingTheKeyAndTheFile) {
  for (TVersaoManual v : {TVersaoManual::vm30, TVersaoManual::vm60}) {
    auto s = Strategy(v);
    // Without templates a late lookup would fail on the template instead.
    std::filesystem::remove_all(Dir() + "Templates");
    // The ini file has no section that answers this mode, so each operation in the loop fails at
    // the lookup.
    dados.ModoOperacao = TModoOperacao::moEPEC;
    for (TNFeOperacao op : {TNFeOperacao::StatusDoServico, TNFeOperacao::ConsultarNF,
                            TNFeOperacao::InutilizarNF, TNFeOperacao::ConsultarCadastro}) {
      try {
        Executar(*s, op);
        ADD_FAILURE() << "no failure";
      } catch (const EkroNFeAddressException& e) {
        EXPECT_NE(e.Message().find("Servidor para "), std::string::npos);
        // The full path has to be in the message, so that a user can tell which of several files
        // lacks the key.
        EXPECT_NE(e.Message().find(Dir() + "servidores.ini"), std::string::npos) << e.Message();
      }
    }
    dados.ModoOperacao = TModoOperacao::moNormal;
    // Needs normal mode, restored above; otherwise the mode would still decide the section and the
    // unknown UF would not be tried.
    dados.UF = "XX";
    EXPECT_THROW(s->StatusDoServico(), EkroNFeAddressException);
    dados.UF = "SP";
    // Having no ini file at all is reported with the same exception as a missing key.
    dados.ServersIni = nullptr;
    EXPECT_THROW(s->StatusDoServico(), EkroNFeAddressException);
    // Both rounds share dados, so mode, UF and file are put back for the second version.
    dados.ServersIni = ini.get();
  }
  // Checked once for both versions: every failure above happened before anything was sent.
  EXPECT_EQ(vexa.posts, 0);
}

TEST_F(StrategyTest, OldManualsReadTemplatesFromTheUFFolder) {
  auto s = Strategy(TVersaoManual::vm50);
  std::string arquivo = dados.DiretorioTemplates + "SP/pedido_status.xml";
  // Removed after the strategy is built, so the failure also shows that templates are read when
  // the operation runs.
  std::filesystem::remove(arquivo);
  try {
    s->StatusDoServico();
    FAIL();
  } catch (const EkroTemplateNotFoundException& e) {
    // The whole message is compared, which fixes the path as template folder, then UF, then file
    // name.
    EXPECT_EQ(e.Message(), "Arquivo de template não encontrado: " + arquivo);
  }
  // Built-in templates: no templates folder is needed.
  auto novo = Strategy(TVersaoManual::vm60);
  // Has to follow Strategy(), which sets this folder itself. The new value names a folder that
  // does not exist.
  dados.DiretorioTemplates = Dir() + "nada/";
  EXPECT_NO_THROW(novo->GetPedido_Status());
  EXPECT_NO_THROW(novo->StatusDoServico());
}

TEST_F(StrategyTest, LimparXMLDropsOnlyTheFirstBareDeclarationAndCRLFPairs) {
  // The first declaration and the CR LF pair go. The second declaration stays, and so does "\n\r",
  // whose characters are the same but in the wrong order.
  EXPECT_EQ(TkroNFEInterface::LimparXML("<?xml version=\"1.0\"?><a>\r\n<?xml version=\"1.0\"?>\n\r</a>"),
            "<a><?xml version=\"1.0\"?>\n\r</a>");
  const std::string comEncoding = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>";
  // A declaration with an encoding is not the bare text looked for, so the document comes back
  // unchanged.
  EXPECT_EQ(TkroNFEInterface::LimparXML(comEncoding), comEncoding);
}

TEST_F(StrategyTest, NewerManualsHandBackTheAnswerDocument) {
  const std::string ret = "<retInutNFe xmlns=\"" + N + "\" versao=\"4.00\"><infInut><cStat>102</cStat>" +
                          "</infInut></retInutNFe>";
  const std::string nested = "<soap:Envelope xmlns:soap=\"" + kSoap12 +
                             "\"><soap:Body><nfeResultMsg xmlns=\"" + W("NFeInutilizacao4") + "\">" + ret +
                             "</nfeResultMsg></soap:Body></soap:Envelope>";
  vexa.answer = nested;
  for (TVersaoManual v : {TVersaoManual::vm50a, TVersaoManual::vm60}) {
    // The same answer goes to both versions, though its namespace is that of layout 4.00; the
    // document is found by what it is and not by the wrapper around it.
    std::string got = Strategy(v)->InutilizarNF(kInut);
    EXPECT_TRUE(Has(got, "/*[local-name()='retInutNFe']")) << got;
    EXPECT_EQ(Select(got, "//*[local-name()='cStat']"), "102");
  }
  // The older ones return the whole envelope.
  EXPECT_EQ(Strategy(TVersaoManual::vm40)->InutilizarNF(kInut), nested);

  // vm50a knows no status document: the body's first child comes back; vm60 finds it.
  const std::string status =
      "<retConsStatServ xmlns=\"" + N + "\" versao=\"4.00\"><cStat>107</cStat>" + "</retConsStatServ>";
  vexa.answer = "<soap:Envelope xmlns:soap=\"" + kSoap12 + "\"><soap:Body><nfeResultMsg>" + status +
                "</nfeResultMsg></soap:Body></soap:Envelope>";
  EXPECT_TRUE(Has(Strategy(TVersaoManual::vm50a)->StatusDoServico(), "/*[local-name()='nfeResultMsg']"));
  EXPECT_TRUE(Has(Strategy(TVersaoManual::vm60)->StatusDoServico(), "/*[local-name()='retConsStatServ']"));
  // An XML answer that is no SOAP envelope is no answer of the service.
  vexa.answer = "<outra xmlns=\"urn:x\"><coisa/></outra>";
  // Being well-formed is not enough: the root has to be a SOAP envelope, or the exchange counts as
  // failed.
  EXPECT_THROW(Strategy(TVersaoManual::vm60)->StatusDoServico(), EkroSoapException);
}

TEST_F(StrategyTest, FaultsAndTextThatIsNotXmlAreFailedExchanges) {
  const std::string fault12 = "<soap:Envelope xmlns:soap=\"" + kSoap12 +
                              "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
                              "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Servidor fora</soap:Text>"
                              "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
  const std::string fault11 =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
      "<faultcode>s:Client</faultcode><faultstring>Requisicao rejeitada</faultstring></s:Fault></s:Body>"
      "</s:Envelope>";
  for (TVersaoManual v : {TVersaoManual::vm30, TVersaoManual::vm50a, TVersaoManual::vm60}) {
    auto s = Strategy(v);
    // The spelled-out std::pair on the first entry fixes the element type and the braced entries
    // convert to it, so an entry placed before it must be spelled out too. The rows cover a fault
    // in SOAP 1.2 and in 1.1, text that does not parse, an empty answer, well-formed HTML, and an
    // envelope behind a DOCTYPE with an entity, which is refused although its root would fit. The
    // last fault is 50000 letters long and must be cut, ending in "[...]".
    for (const auto& [answer, text] :
         {std::pair{fault12, "Servidor fora"},
          {fault11, "Requisicao rejeitada"},
          {std::string("<html><body>Bad gateway"), "não é um XML válido"},
          {std::string(""), "não é um XML válido"},
          {std::string("<html><body>Bad gateway</body></html>"), "não é um envelope SOAP"},
          {"<!DOCTYPE e [<!ENTITY x \"y\">]><soap:Envelope xmlns:soap=\"" + kSoap12 +
               "\"><soap:Body><retConsSitNFe>&x;</retConsSitNFe></soap:Body>"
               "</soap:Envelope>",
           "não é um envelope SOAP"},
          {StringReplace(fault12, "Servidor fora", std::string(50000, 'B')), "BBB [...]"}}) {
      vexa.answer = answer;
      try {
        s->ConsultarNF(kChave);
        ADD_FAILURE() << answer;
      } catch (const EkroSoapException& e) {
        EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message().substr(0, 300);
        // Applies to all rows but matters for the long fault: a message that carried the whole
        // text would exceed 50000 bytes.
        EXPECT_LT(e.Message().size(), 3000u);
      }
    }
  }
}

TEST_F(StrategyTest, FailuresOfPostSOAPPassThroughUnchanged) {
  // Thrown from inside PostSOAP. The strategy adds no prefix of its own; that is done a level
  // above, by TkroNFe.
  vexa.failure = [] { throw EkroVexaException("Tempo limite de 10 ms esgotado"); };
  auto s = Strategy(TVersaoManual::vm60);
  try {
    s->StatusDoServico();
    FAIL();
  } catch (const EkroVexaException& e) {
    EXPECT_STREQ(e.what(), "Tempo limite de 10 ms esgotado");
  }
}

TEST_F(StrategyTest, TheFactoryMakesTheClassOfEachVersion) {
  using V = TVersaoManual;
  struct {
    V v;
    TNFeIntfKind k;
  } casos[] = {{V::vm202a, TNFeIntfKind::NFe30}, {V::vm30, TNFeIntfKind::NFe30},
               {V::vm40, TNFeIntfKind::NFe40},   {V::vm50, TNFeIntfKind::NFe50},
               {V::vm50a, TNFeIntfKind::NFe50a}, {V::vm60, TNFeIntfKind::NFe60}};
  for (auto c : casos) EXPECT_EQ(Strategy(c.v)->Kind(), c.k);
  // The vm60 class derives from the vm50 one, so this cast succeeds although Kind() names a
  // different class. Code that tests for TkroNFE50Intf by cast will therefore also match vm60.
  EXPECT_NE(dynamic_cast<TkroNFE50Intf*>(Strategy(V::vm60).get()), nullptr);
  // They are what a component makes unless told otherwise.
  ASSERT_TRUE(NFeFactories().NFeIntf);
  // Calls the default slot directly, without CriarNFeIntf, to show that it leads to the same
  // classes.
  auto padrao = NFeFactories().NFeIntf(TNFeIntfKind::NFe50a, &dados, &vexa, utils.get());
  EXPECT_NE(dynamic_cast<TkroNFE50aIntf*>(padrao.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TkroNFE40Intf*>(Strategy(V::vm30).get()), nullptr);
  // The older manuals have no synchronous send.
  for (V v : {V::vm30, V::vm40, V::vm50})
    EXPECT_THROW(Strategy(v)->EnviarNFSincrono("1", kLote, false), EAbstractError);
  // The key slot gives the key with emission type.
  std::string chave = Strategy(V::vm60)->CalculaChaveNFe("2024-01-15", "35", "12345678000195", "55", "1",
                                                         "10", "10000001", "1");
  EXPECT_EQ(chave.size(), 44u);
  // The prefix is the UF 35 followed by 2401, the year and month taken from the date 2024-01-15.
  EXPECT_EQ(chave.substr(0, 6), "352401");
}

// Every row of the two newer manuals, and the older ones with the templates
// above, against the loopback authority over HTTPS with a client
// certificate: an answer document (whatever its status) means the authority
// took the action, the envelope and the header.
class StrategyRoadTest : public StrategyTest {
 protected:
  // Runs once for the suite, so all its tests talk to the same peer. An exception is kept as text
  // and raised as a failure by SetUp, where it stops each test with its cause.
  static void SetUpTestSuite() {
    peer_ = new test::authority::AuthorityPeer;
    try {
      peer_->Start();
      // Packs the client certificate and key into the PKCS#12 file that SetUp configures; the
      // password must be the same in both places.
      test::authority::Run("openssl pkcs12 -export -in " + peer_->Dir() + "client.pem -inkey " +
                               peer_->Dir() + "client.key -out " + peer_->Dir() +
                               "client.p12 -passout pass:senha123",
                           peer_->Dir() + "openssl.log");
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // The peer is allocated outside the try block, so the pointer is valid here even when starting
    // failed.
    peer_->Stop();
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    StrategyTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no request is tried against a
    // peer that is not there.
    ASSERT_TRUE(startError_.empty()) << startError_;
    real = CreateVexaX();
    IHttpSettings& http = real->HttpSettings();
    http.SetCertificateType(TCertificadoKind::ckFile);
    http.SetCertificatePath(peer_->Dir() + "client.p12");
    http.SetCertificatePassword("senha123");
    http.SetCABundle(peer_->Ca());
    http.SetTimeout(5000);
    // Assigning destroys the ini file of the base fixture, which leaves dados.ServersIni dangling
    // until the next line sets it again.
    ini = std::make_unique<TIniFile>(peer_->Dir() + "servers.ini");
    dados.ServersIni = ini.get();
  }
  // The first strategy, on the capturing fake, is built for its side effects: it sets the version
  // and folder in dados and writes the old templates. Its Kind() then selects the class for the
  // second, which talks over the real connection.
  std::unique_ptr<TkroNFEInterface> RealStrategy(TVersaoManual aVersao) {
    auto s = Strategy(aVersao);
    return CriarNFeIntf(s->Kind(), &dados, real.get(), utils.get());
  }

  std::unique_ptr<IkroVexaX> real;
  static test::authority::AuthorityPeer* peer_;
  static std::string startError_;
};

test::authority::AuthorityPeer* StrategyRoadTest::peer_ = nullptr;
std::string StrategyRoadTest::startError_;

TEST_F(StrategyRoadTest, TheAuthorityTakesEveryRequestOfEveryVersion) {
  using V = TVersaoManual;
  using O = TNFeOperacao;
  for (V v : {V::vm60, V::vm50a, V::vm40, V::vm30}) {
    bool nova = v == V::vm60 || v == V::vm50a;
    std::vector<O> ops = {O::StatusDoServico, O::ConsultarNF,  O::ConsultarRecibo,
                          O::EnviarNF,        O::InutilizarNF, O::ConsultarCadastro};
    if (nova) {
      // The newer manuals run 9 operations and the older ones 7. The compressed send is left out
      // for the older ones, where it posts the same as the plain one.
      ops.insert(ops.end(), {O::EnviarNFZip, O::EnviarNFSincrono, O::EnviarNFSincronoZip});
    } else {
      ops.push_back(O::CancelarNF);
    }
    auto s = RealStrategy(v);
    for (O op : ops) {
      SCOPED_TRACE(std::string(PastaVersao(v)) + " " + s->Servico(op).Metodo);
      std::string resposta;
      ASSERT_NO_THROW(resposta = Executar(*s, op));
      // Only the presence of a status is required, not its value, since a rejection too means that
      // the request was read.
      EXPECT_NE(Select(resposta, "//*[local-name()='cStat']"), "<none>") << resposta;
      // The newer manuals hand back the document itself.
      if (nova) {
        EXPECT_FALSE(Has(resposta, "/*[local-name()='Envelope']")) << resposta;
      }
    }
  }
}

}  // namespace
}  // namespace kro
