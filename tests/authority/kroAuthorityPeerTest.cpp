// The loopback authority peer as the library's web-service tests will meet it:
// TLS with client certificates, the published actions, schema and signature
// checks, the authority's answers and the fault modes.
#include <gtest/gtest.h>

#include <regex>

#include "kroAuthorityPeer.h"

namespace kro::test::authority {
namespace {

// This is the whole attribute, not just the namespace name, so it is spliced into a start tag
// after a space. The child elements written without a prefix inherit the namespace from the root
// that carries it.
const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
// Service and operation are joined exactly as given: NFeStatusServico4 and nfeStatusServicoNF
// become kWsdl followed by NFeStatusServico4/nfeStatusServicoNF. Letter case is kept, and the
// refusal tests depend on that, because the peer tells NFe from Nfe.
std::string Action(const std::string& service, const std::string& operation) {
  return kWsdl + service + "/" + operation;
}

// The path is taken relative to the shared schemas directory. The first part, such as PL_009_V4 or
// PL_006u, picks the schema package, so the same answer element can be checked against the package
// of its own layout.
std::string Schema(const std::string& relative) { return SharedFile("schemas/" + relative); }

// The version is fixed at 4.00. Tests of older layouts write their own consReciNFe, because a
// version that the service does not serve would be refused before the receipt is looked up.
std::string ReceiptQuery(const std::string& nRec) {
  return "<consReciNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + nRec + "</nRec></consReciNFe>";
}

std::string ProtocolQuery(const std::string& key) {
  return "<consSitNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + key +
         "</chNFe></consSitNFe>";
}

// The version goes into the document alone, independent of the service the request is sent to.
// That lets a test send a 3.10 document to the 4.00 service and expect 239.
std::string StatusRequest(const std::string& version) {
  return "<consStatServ " + kNs + " versao=\"" + version +
         "\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
}

// DigestValue, SignatureValue and X509Data are left empty for Sign to fill. The marker @ID@ must
// be replaced first with the Id of the element to be signed, since the Reference finds its target
// by that name. The text is also used as a regex replacement further down, where a dollar sign
// would have a special meaning, so keep it free of them.
const std::string kSignatureTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference "
    "URI=\"#@ID@\"><Transforms><Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><Transform "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue></DigestValue></Reference></"
    "SignedInfo>"
    "<SignatureValue></SignatureValue><KeyInfo><X509Data/></KeyInfo></Signature>";

// The Id repeats the fields below it, zero-padded: 35 (cUF), 24 (ano), 93623057000128 (CNPJ), 55
// (mod), 001 (serie), 000000001 (nNFIni) and 000000010 (nNFFin). Change a field and the Id
// together. The signature follows infInut as its sibling, inside inutNFe, and comes back unfilled
// from here.
std::string VoidingTemplate() {
  const std::string id = "ID35249362305700012855001000000001000000010";
  return "<inutNFe " + kNs + " versao=\"4.00\"><infInut Id=\"" + id +
         "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>93623057000128</CNPJ>"
         "<mod>55</mod><serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin><xJust>Falha no sistema de "
         "numeracao</xJust></infInut>" +
         std::regex_replace(kSignatureTemplate, std::regex("@ID@"), id) + "</inutNFe>";
}

// One peer process serves the whole suite, because starting it for each test would be repeated
// work; what keeps the tests apart is the reset in SetUp. The helpers are static, so they work on
// that shared peer and need it to be started.
class AuthorityPeerTest : public ::testing::Test {
 protected:
  // The global setup of libxml2 and curl comes before the peer is created, so that neither library
  // is first initialised in the middle of a request. The pointer is set before Start runs, which
  // leaves TearDownTestSuite something to stop and delete even when the start fails.
  static void SetUpTestSuite() {
    xmlInitParser();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peer_ = new AuthorityPeer;
    // A failed start is kept as text instead of being thrown out of the suite setup. SetUp then
    // reports the same reason for each test. Only exceptions derived from std::exception are
    // caught here.
    try {
      peer_->Start();
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  // Stop is called even when Start threw, so it has to cope with a peer that never came up. The
  // peer goes before curl_global_cleanup because its calls go through curl.
  static void TearDownTestSuite() {
    peer_->Stop();
    delete peer_;
    peer_ = nullptr;
    curl_global_cleanup();
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a peer that
  // did not start. The reset is what lets so many tests authorise the same kNoteKey: without it
  // the second one would meet a duplicate, 204, instead of 100.
  void SetUp() override {
    ASSERT_TRUE(startError_.empty()) << startError_;
    peer_->Control(R"({"reset": true})");
  }

  // The service name is used twice, for the action and for the namespace of the message, so the
  // two always agree here. Tests that need them to differ call Post or AuthorityPeer::Call
  // directly. The key only chooses the address. The layout goes to the envelope, not to the
  // document, which must carry its own version.
  static Reply Send(const std::string& key, const std::string& service, const std::string& operation,
                    const std::string& document, const std::string& layout = "4.00",
                    const std::string& message = "nfeDadosMsg") {
    return peer_->Call(key, Action(service, operation), Envelope(kWsdl + service, document, layout, message));
  }
  // Whether the answer holds a receipt or the protocol itself is decided inside the batch, by the
  // second argument of Batch, not by this call.
  static Reply SendBatch(const std::string& batch) {
    return Send("NfeRecepcao4", "NFeAutorizacao4", "nfeAutorizacaoLote", batch);
  }
  // The servers-INI key and the service name differ here: the key says NfeRetRecepcao4 while the
  // action and namespace use NFeRetAutorizacao4. Mixing them up ends in a SOAP fault.
  static Reply SendReceiptQuery(const std::string& nRec) {
    return Send("NfeRetRecepcao4", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", ReceiptQuery(nRec));
  }
  static Reply SendProtocolQuery(const std::string& key) {
    return Send("NfeConsulta4", "NFeConsultaProtocolo4", "nfeConsultaNF", ProtocolQuery(key));
  }
  // The random code and the key go into the template before signing, so the signature covers them.
  // A test that wants a broken signature has to change the text returned from here.
  static std::string SignedNote(const std::string& cnf = "", const std::string& key = kNoteKey) {
    return peer_->Sign(NoteTemplate(cnf, key), "infNFe");
  }

  // GoogleTest builds a new fixture object for each test, so the peer has to be static to outlive
  // them.
  static AuthorityPeer* peer_;
  // Empty means that the peer started; SetUp tests it that way.
  static std::string startError_;
};

AuthorityPeer* AuthorityPeerTest::peer_ = nullptr;
std::string AuthorityPeerTest::startError_;

// The step ignores namespaces and matches at any depth. In a receipt answer cStat occurs both for
// the batch and in each infProt, so tests that mean one of them put the parent in front. An absent
// element reads as empty text, which is how the tests check that something was not sent.
std::string Local(const std::string& name) { return "//*[local-name()='" + name + "']"; }

// Both halves are required: status 500 and a Fault of the SOAP 1.2 namespace directly under Body.
// A bare 500 without a body is therefore not taken for a fault, and neither is a fault sent with
// 200.
bool IsSoapFault(const Reply& r) {
  XmlDoc doc = ParseXml(r.body);
  return r.status == 500 &&
         XPathNode(doc.get(),
                   "/*[local-name()='Envelope']/*[local-name()='Body']/"
                   "*[local-name()='Fault' and "
                   "namespace-uri()='http://www.w3.org/2003/05/soap-envelope']") != nullptr;
}

// ---- status, per layout and servers-INI key -------------------------------------

struct StatusCase {
  // The key is looked up in the servers INI, the layout serves as version of both document and
  // envelope, service and operation form the action, and result names the element expected
  // directly under Body.
  std::string key, layout, service, operation, result, schema;
};

TEST_F(AuthorityPeerTest, StatusOfEveryLayoutAnswers107InItsPublishedResultElement) {
  // The 4.00 service answers in nfeResultMsg, while the older ones answer in the operation name
  // with Result added. The last two rows differ only in their INI key: both lead to the same 2.00
  // service and expect the same answer.
  const std::vector<StatusCase> cases = {
      {"NfeStatusServico4", "4.00", "NFeStatusServico4", "nfeStatusServicoNF", "nfeResultMsg",
       "PL_009_V4/retConsStatServ_v4.00.xsd"},
      {"NfeStatusServico3", "3.10", "NfeStatusServico2", "nfeStatusServicoNF2", "nfeStatusServicoNF2Result",
       "PL_008i2/retConsStatServ_v3.10.xsd"},
      {"NfeStatusServico2", "2.00", "NfeStatusServico2", "nfeStatusServicoNF2", "nfeStatusServicoNF2Result",
       "PL_006u/retConsStatServ_v2.00.xsd"},
      {"NfeStatusServico", "2.00", "NfeStatusServico2", "nfeStatusServicoNF2", "nfeStatusServicoNF2Result",
       "PL_006u/retConsStatServ_v2.00.xsd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The layout is passed twice on purpose, once for versao in the document and once for the
    // envelope, whose header carries it in the older layouts.
    Reply r = Send(c.key, c.service, c.operation, StatusRequest(c.layout), c.layout);
    // The transport result is checked first, since without a completed exchange the status and
    // body below say nothing about the peer.
    ASSERT_EQ(r.code, CURLE_OK);
    ASSERT_EQ(r.status, 200) << r.body;
    XmlDoc doc = ParseXml(r.body);
    ASSERT_TRUE(doc);
    // The result element has to be in the namespace of the service alone, without the operation
    // that the action adds to it.
    EXPECT_EQ(
        XPathText(doc.get(), "namespace-uri(//*[local-name()='Body']/*[local-name()='" + c.result + "'])"),
        kWsdl + c.service);
    EXPECT_EQ(XPathText(doc.get(), Local("retConsStatServ") + "/*[local-name()='cStat']"), "107");
    EXPECT_EQ(XPathText(doc.get(), Local("retConsStatServ") + "/@versao"), c.layout);
    // ValidateElement gives its complaints as text, so comparing with the empty string both tests
    // validity and prints the reason when it fails.
    EXPECT_EQ(ValidateElement(doc.get(), "retConsStatServ", Schema(c.schema)), "");
    // Only the older layouts carry the nfeCabecMsg header, and the answer has to bring it back
    // with the version that was asked for.
    if (c.layout != "4.00") {
      EXPECT_EQ(XPathText(doc.get(),
                          Local("Header") + "/*[local-name()='nfeCabecMsg']/*[local-name()='versaoDados']"),
                c.layout);
    }
  }
}

TEST_F(AuthorityPeerTest, OlderLayoutsAnswerEveryServiceInTheirOwnVersion) {
  // Here layout is the version in the envelope header and may differ from that of the document:
  // CadConsulta3 is called with 3.10 while the register query inside stays at 2.00, and
  // NfeConsulta takes a 2.01 document under 2.00. The schema belongs to the version of the answer.
  struct Case {
    std::string key, layout, service, operation, document, answer, cStat, schema;
  };
  // No test step sends this note after the reset, so a query for it gives 217 where the version is
  // accepted.
  const std::string key = "35170358716523000119550010000000301000000300";
  auto receipt = [](const std::string& v) {
    return "<consReciNFe " + kNs + " versao=\"" + v +
           "\"><tpAmb>2</tpAmb><nRec>351000000000001</nRec></consReciNFe>";
  };
  auto situation = [&](const std::string& v) {
    return "<consSitNFe " + kNs + " versao=\"" + v + "\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
           key + "</chNFe></consSitNFe>";
  };
  const std::string cad = "<ConsCad " + kNs +
                          " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF><CPF>12345678909</CPF>"
                          "</infCons></ConsCad>";
  // The version is changed before the request is signed in the table below. It stands on inutNFe,
  // outside the signed infInut.
  const std::string voiding =
      std::regex_replace(VoidingTemplate(), std::regex("versao=\"4.00\""), "versao=\"3.10\"");
  const std::vector<Case> cases = {
      {"NfeRetRecepcao3", "3.10", "NfeRetAutorizacao", "nfeRetAutorizacaoLote", receipt("3.10"),
       "retConsReciNFe", "106", "PL_008i2/retConsReciNFe_v3.10.xsd"},
      {"NfeConsulta3", "3.10", "NfeConsulta2", "nfeConsultaNF2", situation("3.10"), "retConsSitNFe", "217",
       "PL_008i2/retConsSitNFe_v3.10.xsd"},
      {"CadConsulta3", "3.10", "CadConsultaCadastro2", "consultaCadastro2", cad, "retConsCad", "111",
       "PL_006u/retConsCad_v2.00.xsd"},
      {"NfeInutilizacao3", "3.10", "NfeInutilizacao2", "nfeInutilizacaoNF2", peer_->Sign(voiding, "infInut"),
       "retInutNFe", "102", "PL_008i2/retInutNFe_v3.10.xsd"},
      {"NfeRetRecepcao2", "2.00", "NfeRetRecepcao2", "nfeRetRecepcao2", receipt("2.00"), "retConsReciNFe",
       "106", "PL_006u/retConsReciNFe_v2.00.xsd"},
      {"NfeConsulta", "2.00", "NfeConsulta2", "nfeConsultaNF2", situation("2.01"), "retConsSitNFe", "217",
       "PL_006u/retConsSitNFe_v2.01.xsd"},
      {"CadConsulta2", "2.00", "CadConsultaCadastro2", "consultaCadastro2", cad, "retConsCad", "111",
       "PL_006u/retConsCad_v2.00.xsd"},
      // 3.10 document at a 2.00 service: the version is refused.
      {"NfeConsulta2", "2.00", "NfeConsulta2", "nfeConsultaNF2", situation("3.10"), "retConsSitNFe", "239",
       "PL_006u/retConsSitNFe_v2.01.xsd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.cStat);
    Reply r = Send(c.key, c.service, c.operation, c.document, c.layout);
    ASSERT_EQ(r.status, 200) << r.body;
    XmlDoc doc = ParseXml(r.body);
    // The status is searched at any depth under the answer because its place varies: directly
    // under retConsReciNFe, but inside infInut for a voiding and inside the inner group for the
    // register.
    EXPECT_EQ(XPathText(doc.get(), "//*[local-name()='" + c.answer + "']//*[local-name()='cStat']"), c.cStat);
    EXPECT_EQ(ValidateElement(doc.get(), c.answer, Schema(c.schema)), "");
    EXPECT_EQ(XPathText(doc.get(), "namespace-uri(" + Local(c.operation + "Result") + ")"),
              kWsdl + c.service);
  }
}

TEST_F(AuthorityPeerTest, ServersFileMapsEveryKeyOfEverySectionToThePeer) {
  // This makes 52 lookups, 26 keys in each of two sections, and sends no request. Searching
  // backwards from position 0 can match only at the start, so the comparison with 0 means that the
  // address begins with the peer's base and the section's own path.
  for (const char* section : {"SP", "MG"})
    for (const char* key : {"NfeStatusServico4", "NfeRecepcao4",     "NfeRetRecepcao4",   "NfeConsulta4",
                            "NfeInutilizacao4",  "CadConsulta4",     "NfeStatusServico3", "NfeRecepcao3",
                            "NfeRetRecepcao3",   "NfeConsulta3",     "NfeInutilizacao3",  "CadConsulta3",
                            "NfeStatusServico2", "NfeRecepcao2",     "NfeRetRecepcao2",   "NfeConsulta2",
                            "NfeCancelamento2",  "NfeInutilizacao2", "CadConsulta2",      "NfeStatusServico",
                            "NfeRecepcao",       "NfeRetRecepcao",   "NfeConsulta",       "NfeCancelamento",
                            "NfeInutilizacao",   "CadConsulta"})
      EXPECT_EQ(peer_->Url(key, section).rfind(peer_->Base() + "/ws/" + section + "/", 0), 0u) << key;
}

// ---- what the peer refuses --------------------------------------------------------

TEST_F(AuthorityPeerTest, WrongActionContentTypeOrEnvelopeGetsSoapFault) {
  // The cases go through Post with a hand-made content type, since Send would make action and
  // namespace agree. Each case starts from the good request and spoils one side of it.
  const std::string url = peer_->Url("NfeStatusServico4");
  const std::string good = Envelope(kWsdl + "NFeStatusServico4", StatusRequest("4.00"));
  const std::string action = Action("NFeStatusServico4", "nfeStatusServicoNF");
  struct Case {
    std::string name, contentType, body;
  };
  // The second case differs from the published action only in the case of one letter, so the match
  // has to be exact. The charset case keeps the right action, which leaves the charset as the only
  // ground for refusal. For the 1.1 envelope the expected fault is still a SOAP 1.2 one, as
  // IsSoapFault checks that namespace.
  const std::vector<Case> cases = {
      {"action of another service", SoapContentType(Action("NFeConsultaProtocolo4", "nfeConsultaNF")), good},
      {"action in other letters", SoapContentType(Action("NfeStatusServico4", "nfeStatusServicoNF")), good},
      {"no action", "application/soap+xml; charset=utf-8", good},
      {"SOAP 1.1 content type", "text/xml; charset=utf-8", good},
      {"other charset", "application/soap+xml; charset=iso-8859-1; action=\"" + action + "\"", good},
      {"SOAP 1.1 envelope", SoapContentType(action),
       std::regex_replace(good, std::regex("http://www.w3.org/2003/05/soap-envelope"),
                          "http://schemas.xmlsoap.org/soap/envelope/")},
      {"message in the wrong namespace", SoapContentType(action),
       Envelope(kWsdl + "NFeConsultaProtocolo4", StatusRequest("4.00"))},
      {"not XML", SoapContentType(action), "<soap:Envelope"},
  };
  for (const auto& c : cases) {
    Reply r = Post(url, c.contentType, c.body, peer_->Ca(), peer_->Client());
    // The refusal is an ordinary HTTP answer, so curl itself reports success; a broken connection
    // would be a different failure.
    EXPECT_EQ(r.code, CURLE_OK) << c.name;
    EXPECT_TRUE(IsSoapFault(r)) << c.name << ": " << r.status << " " << r.body;
  }
}

TEST_F(AuthorityPeerTest, ClientWithoutTrustedCertificateIsRefusedAtTls) {
  const std::string url = peer_->Url("NfeStatusServico4");
  const std::string body = Envelope(kWsdl + "NFeStatusServico4", StatusRequest("4.00"));
  const std::string type = SoapContentType(Action("NFeStatusServico4", "nfeStatusServicoNF"));
  // The first client presents no certificate, the second one that the peer does not trust. Both
  // have to fail during the connection, so there is no HTTP answer and the status stays 0.
  for (const ClientCert& client : {ClientCert{}, peer_->Stranger()}) {
    Reply r = Post(url, type, body, peer_->Ca(), client);
    EXPECT_NE(r.code, CURLE_OK) << client.cert;
    EXPECT_EQ(r.status, 0) << client.cert;
  }
  // The same request with the accepted certificate goes through, which shows that the certificate
  // alone caused the refusals above.
  EXPECT_EQ(Post(url, type, body, peer_->Ca(), peer_->Client()).status, 200);
}

TEST_F(AuthorityPeerTest, RequestOutsideTheSchemaIsRejectedWithItsStatus) {
  // tpAmb 3 is outside the schema; a version the service does not serve is 239.
  Reply bad = Send("NfeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF",
                   std::regex_replace(StatusRequest("4.00"), std::regex("<tpAmb>2"), "<tpAmb>3"));
  // A schema rejection is a business answer: HTTP 200 with a cStat inside a valid retConsStatServ.
  // SOAP faults are kept for requests whose envelope or action is wrong.
  ASSERT_EQ(bad.status, 200) << bad.body;
  XmlDoc doc = ParseXml(bad.body);
  EXPECT_EQ(XPathText(doc.get(), Local("cStat")), "215");
  EXPECT_EQ(ValidateElement(doc.get(), "retConsStatServ", Schema("PL_009_V4/retConsStatServ_v4.00.xsd")), "");

  // Only the document says 3.10; the envelope stays at the 4.00 default of Send. The version is
  // judged from versao and gives 239, not the general schema status 215.
  Reply old = Send("NfeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", StatusRequest("3.10"));
  XmlDoc oldDoc = ParseXml(old.body);
  EXPECT_EQ(XPathText(oldDoc.get(), Local("cStat")), "239");

  // The pattern uses [\s\S] because a dot does not match line breaks in this regex grammar. It
  // removes the whole Signature element. That fails the schema for the batch as a whole, so the
  // status is 225 on retEnviNFe and there is no receipt to poll.
  Reply unsigned_ = SendBatch(Batch(std::regex_replace(WithoutDeclaration(NoteTemplate()),
                                                       std::regex("<Signature[\\s\\S]*</Signature>"), "")));
  XmlDoc batchDoc = ParseXml(unsigned_.body);
  EXPECT_EQ(XPathText(batchDoc.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "225");
  EXPECT_EQ(XPathText(batchDoc.get(), Local("nRec")), "");
}

// ---- the main road: batch, receipt, protocol --------------------------------------

TEST_F(AuthorityPeerTest, BatchGetsReceiptAndReceiptGivesTheProtocolOfTheNote) {
  // The digest is read from the signed note before sending, so that the digVal in the protocol can
  // be compared with a value the peer did not supply.
  const std::string note = SignedNote();
  XmlDoc noteDoc = ParseXml(note);
  const std::string digest = XPathText(noteDoc.get(), Local("DigestValue"));
  ASSERT_FALSE(digest.empty());

  // An XML declaration may stand only at the very start of a document, so the note has to lose its
  // own before it is placed inside the batch.
  Reply sent = SendBatch(Batch(WithoutDeclaration(note)));
  ASSERT_EQ(sent.status, 200) << sent.body;
  XmlDoc sentDoc = ParseXml(sent.body);
  // This is the status of the batch: 103 says that it was received and tells nothing about the
  // note. The note's own status comes later, through the receipt.
  EXPECT_EQ(XPathText(sentDoc.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "103");
  EXPECT_EQ(ValidateElement(sentDoc.get(), "retEnviNFe", Schema("PL_009_V4/retEnviNFe_v4.00.xsd")), "");
  const std::string nRec = XPathText(sentDoc.get(), Local("nRec"));
  EXPECT_TRUE(std::regex_match(nRec, std::regex("[0-9]{15}"))) << nRec;

  Reply receipt = SendReceiptQuery(nRec);
  ASSERT_EQ(receipt.status, 200) << receipt.body;
  XmlDoc rec = ParseXml(receipt.body);
  EXPECT_EQ(ValidateElement(rec.get(), "retConsReciNFe", Schema("PL_009_V4/retConsReciNFe_v4.00.xsd")), "");
  // There are two levels of status here. 104 says that the batch was processed, and 100 in infProt
  // says that this note was authorised; a processed batch can just as well hold a rejected note.
  EXPECT_EQ(XPathText(rec.get(), Local("retConsReciNFe") + "/*[local-name()='cStat']"), "104");
  EXPECT_EQ(XPathText(rec.get(), Local("retConsReciNFe") + "/*[local-name()='nRec']"), nRec);
  EXPECT_EQ(XPathTexts(rec.get(), Local("protNFe")).size(), 1u);
  EXPECT_EQ(XPathText(rec.get(), Local("infProt") + "/*[local-name()='cStat']"), "100");
  EXPECT_EQ(XPathText(rec.get(), Local("digVal")), digest);
  EXPECT_EQ(XPathText(rec.get(), Local("chNFe")), kNoteKey);
  const std::string nProt = XPathText(rec.get(), Local("nProt"));
  EXPECT_TRUE(std::regex_match(nProt, std::regex("[0-9]{15}"))) << nProt;
  EXPECT_EQ(XPathText(rec.get(), Local("protNFe") + "/@versao"), "4.00");

  // The protocol query knows the note now; an unknown key is 217.
  Reply sit = SendProtocolQuery(kNoteKey);
  XmlDoc sitDoc = ParseXml(sit.body);
  EXPECT_EQ(ValidateElement(sitDoc.get(), "retConsSitNFe", Schema("PL_009_V4/retConsSitNFe_v4.00.xsd")), "");
  EXPECT_EQ(XPathText(sitDoc.get(), Local("retConsSitNFe") + "/*[local-name()='cStat']"), "100");
  // The number has to be the one given with the receipt, so the protocol is stored with the note
  // and not made anew for each query.
  EXPECT_EQ(XPathText(sitDoc.get(), Local("nProt")), nProt);
  XmlDoc unknown = ParseXml(SendProtocolQuery("35240399999999000191550010000000011000000015").body);
  EXPECT_EQ(XPathText(unknown.get(), Local("cStat")), "217");

  // The same note again is a duplicate; an unknown receipt is 106.
  XmlDoc again =
      ParseXml(SendReceiptQuery(
                   XPathText(ParseXml(SendBatch(Batch(WithoutDeclaration(note))).body).get(), Local("nRec")))
                   .body);
  // The repeated batch still gets its receipt, and the duplicate shows only on the note in
  // infProt. The nested parse lives until the end of its statement, long enough for the receipt
  // number to be read from it.
  EXPECT_EQ(XPathText(again.get(), Local("infProt") + "/*[local-name()='cStat']"), "204");
  // An unknown receipt is reported on the answer itself, with no infProt, so the bare cStat is
  // clear enough here.
  EXPECT_EQ(XPathText(ParseXml(SendReceiptQuery("359999999999999").body).get(), Local("cStat")), "106");
}

TEST_F(AuthorityPeerTest, TamperedNoteGetsTheSignatureRejection) {
  std::string note = SignedNote();
  // The letter is inserted after signing, so the content no longer fits the digest. The note stays
  // within the schema, which is why the batch below is still accepted. Only the first match is
  // changed.
  note = std::regex_replace(note, std::regex("<natOp>"), "<natOp>X", std::regex_constants::format_first_only);
  XmlDoc sent = ParseXml(SendBatch(Batch(WithoutDeclaration(note))).body);
  ASSERT_EQ(XPathText(sent.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "103");
  XmlDoc rec = ParseXml(SendReceiptQuery(XPathText(sent.get(), Local("nRec"))).body);
  EXPECT_EQ(XPathText(rec.get(), Local("infProt") + "/*[local-name()='cStat']"), "297");
  // The answer has an xMotivo for the batch as well. The condition keeps the one that has a chNFe
  // beside it, which is the reason given for the note.
  EXPECT_EQ(XPathText(rec.get(), Local("xMotivo") + "[../*[local-name()='chNFe']]"),
            "Rejeição: Assinatura difere do calculado");
  EXPECT_EQ(XPathText(rec.get(), Local("nProt")), "");
  // A rejected note leaves no record, so its key is as unknown as one that was never sent.
  XmlDoc sit = ParseXml(SendProtocolQuery(kNoteKey).body);
  EXPECT_EQ(XPathText(sit.get(), Local("cStat")), "217");

  // A sound signature by a certificate that does not chain to the trusted CA.
  const std::string foreign = peer_->Sign(NoteTemplate(), "infNFe", "stranger");
  XmlDoc foreignSent = ParseXml(SendBatch(Batch(WithoutDeclaration(foreign))).body);
  XmlDoc foreignRec = ParseXml(SendReceiptQuery(XPathText(foreignSent.get(), Local("nRec"))).body);
  // The signature itself fits the content, so the answer is 290, about the certificate, and not
  // the 297 of the changed note above.
  EXPECT_EQ(XPathText(foreignRec.get(), Local("infProt") + "/*[local-name()='cStat']"), "290");
}

TEST_F(AuthorityPeerTest, CompressedBatchIsHandledLikeThePlainOne) {
  const std::string note = WithoutDeclaration(SignedNote());
  // The compressed road uses the same address and service but its own operation and message
  // element. The whole batch document is packed, not the single notes.
  Reply sent = Send("NfeRecepcao4", "NFeAutorizacao4", "nfeAutorizacaoLoteZip", GzipBase64(Batch(note)),
                    "4.00", "nfeDadosMsgZip");
  ASSERT_EQ(sent.status, 200) << sent.body;
  XmlDoc sentDoc = ParseXml(sent.body);
  EXPECT_EQ(XPathText(sentDoc.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "103");
  XmlDoc rec = ParseXml(SendReceiptQuery(XPathText(sentDoc.get(), Local("nRec"))).body);
  EXPECT_EQ(XPathText(rec.get(), Local("infProt") + "/*[local-name()='cStat']"), "100");

  // Two notes in one compressed batch: one protocol each, in batch order.
  const std::string other = "26180875335849000115550010000016881192213338";
  XmlDoc two = ParseXml(Send("NfeRecepcao4", "NFeAutorizacao4", "nfeAutorizacaoLoteZip",
                             GzipBase64(Batch(WithoutDeclaration(SignedNote("", other)) +
                                              WithoutDeclaration(SignedNote("99999999",
                                                                            "2618087533584900011555001"
                                                                            "0000016891192213336")))),
                             "4.00", "nfeDadosMsgZip")
                            .body);
  XmlDoc both = ParseXml(SendReceiptQuery(XPathText(two.get(), Local("nRec"))).body);
  // The second note carries cNF 99999999, which the peer answers with 302, so the two results
  // differ and their order can be seen. The denial of one note leaves the other authorised.
  EXPECT_EQ(XPathTexts(both.get(), Local("infProt") + "/*[local-name()='cStat']"),
            (std::vector<std::string>{"100", "302"}));
  EXPECT_EQ(XPathText(both.get(), Local("chNFe")), other);

  // This payload does not come from GzipBase64. The refusal is a SOAP fault and not a retEnviNFe
  // with a cStat.
  Reply garbage = Send("NfeRecepcao4", "NFeAutorizacao4", "nfeAutorizacaoLoteZip", "bm90IGd6aXA=", "4.00",
                       "nfeDadosMsgZip");
  EXPECT_TRUE(IsSoapFault(garbage)) << garbage.body;
}

TEST_F(AuthorityPeerTest, SynchronousBatchAnswersTheProtocolAtOnce) {
  const std::string note = WithoutDeclaration(SignedNote());
  // The second argument asks for a synchronous answer. The protocol then stands inside retEnviNFe,
  // the batch status is 104 at once instead of 103, and no receipt number is given.
  XmlDoc doc = ParseXml(SendBatch(Batch(note, "1")).body);
  EXPECT_EQ(XPathText(doc.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "104");
  EXPECT_EQ(XPathText(doc.get(), Local("infProt") + "/*[local-name()='cStat']"), "100");
  EXPECT_EQ(XPathText(doc.get(), Local("nRec")), "");
  EXPECT_EQ(ValidateElement(doc.get(), "retEnviNFe", Schema("PL_009_V4/retEnviNFe_v4.00.xsd")), "");

  const std::string other =
      WithoutDeclaration(SignedNote("", "26180875335849000115550010000016881192213338"));
  XmlDoc two = ParseXml(SendBatch(Batch(note + other, "1")).body);
  // A synchronous batch may hold one note only. Two notes, though each is well signed, make the
  // peer refuse the batch with 452.
  EXPECT_EQ(XPathText(two.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "452");
}

TEST_F(AuthorityPeerTest, DeniedAndRejectedNotesAsTheTestAsks) {
  // The control text is sent to the peer before the note, or skipped when empty. The flag says
  // whether the note is expected to get a protocol number, and with it a place on record.
  struct Case {
    std::string name, control, cnf, cStat;
    bool protocol;
  };
  // The raw strings join around the key into one JSON object, note_status with the key mapped to
  // 110 or 539. The first case needs no control because the cNF alone brings the denial.
  const std::vector<Case> cases = {
      {"cNF 99999999", "", "99999999", "302", true},
      {"key listed as 110", R"({"note_status": {")" + kNoteKey + R"(": 110}})", "", "110", true},
      {"key listed as 539", R"({"note_status": {")" + kNoteKey + R"(": 539}})", "", "539", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp resets only once for the whole test, while all three cases send the same key. Without
    // this the note denied in one case would still be on record in the next.
    peer_->Control(R"({"reset": true})");
    if (!c.control.empty()) peer_->Control(c.control);
    XmlDoc sent = ParseXml(SendBatch(Batch(WithoutDeclaration(SignedNote(c.cnf)))).body);
    XmlDoc rec = ParseXml(SendReceiptQuery(XPathText(sent.get(), Local("nRec"))).body);
    EXPECT_EQ(XPathText(rec.get(), Local("infProt") + "/*[local-name()='cStat']"), c.cStat);
    // Both sides are plain booleans: a protocol number must be present for a denied note and
    // absent for a rejected one.
    EXPECT_EQ(!XPathText(rec.get(), Local("nProt")).empty(), c.protocol);
    EXPECT_EQ(ValidateElement(rec.get(), "retConsReciNFe", Schema("PL_009_V4/retConsReciNFe_v4.00.xsd")), "");
    // Denied notes stay on record with their protocol; rejected ones do not.
    XmlDoc sit = ParseXml(SendProtocolQuery(kNoteKey).body);
    EXPECT_EQ(XPathText(sit.get(), Local("retConsSitNFe") + "/*[local-name()='cStat']"),
              c.protocol ? c.cStat : "217");
  }
}

TEST_F(AuthorityPeerTest, ReceiptStaysInProcessingForTheAskedPolls) {
  // With one pending poll the first query gets 105 and no protNFe, and the second gets 104. The
  // two queries have to be made in this order, since asking is what uses up the wait.
  peer_->Control(R"({"pending_polls": 1})");
  XmlDoc sent = ParseXml(SendBatch(Batch(WithoutDeclaration(SignedNote()))).body);
  const std::string nRec = XPathText(sent.get(), Local("nRec"));
  XmlDoc first = ParseXml(SendReceiptQuery(nRec).body);
  EXPECT_EQ(XPathText(first.get(), Local("cStat")), "105");
  EXPECT_EQ(XPathText(first.get(), Local("protNFe")), "");
  XmlDoc second = ParseXml(SendReceiptQuery(nRec).body);
  EXPECT_EQ(XPathText(second.get(), Local("retConsReciNFe") + "/*[local-name()='cStat']"), "104");
}

TEST_F(AuthorityPeerTest, Layout310BatchAndReceiptUseTheOlderNamesAndHeader) {
  // The 3.10 fixture note, signed again by the test's key.
  std::string note = WithoutDeclaration(ReadText(SharedFile("fixtures/answers/2017signed.xml")));
  const std::string key = "35170358716523000119550010000000301000000300";
  // The fixture's signature gives way to the empty template, whose Reference has to name the Id of
  // infNFe: NFe followed by the key. Sign then fills it in for the test's own certificate.
  note = std::regex_replace(note, std::regex("<Signature[\\s\\S]*</Signature>"),
                            std::regex_replace(kSignatureTemplate, std::regex("@ID@"), "NFe" + key));
  const std::string signedNote = peer_->Sign(note, "infNFe");
  // The batch is written out here to carry version 3.10. With indSinc at 0 the answer is a
  // receipt, which the query below needs.
  const std::string batch = "<enviNFe " + kNs + " versao=\"3.10\"><idLote>7</idLote><indSinc>0</indSinc>" +
                            signedNote + "</enviNFe>";
  Reply sent = Send("NfeRecepcao3", "NfeAutorizacao", "nfeAutorizacaoLote", batch, "3.10");
  ASSERT_EQ(sent.status, 200) << sent.body;
  XmlDoc sentDoc = ParseXml(sent.body);
  // The two steps after the result element go through retEnviNFe to its direct child, so this
  // reads the status of the batch and nothing deeper.
  EXPECT_EQ(XPathText(sentDoc.get(), Local("nfeAutorizacaoLoteResult") + "/*/*[local-name()='cStat']"),
            "103");
  EXPECT_EQ(ValidateElement(sentDoc.get(), "retEnviNFe", Schema("PL_008i2/retEnviNFe_v3.10.xsd")), "");

  const std::string query = "<consReciNFe " + kNs + " versao=\"3.10\"><tpAmb>2</tpAmb><nRec>" +
                            XPathText(sentDoc.get(), Local("nRec")) + "</nRec></consReciNFe>";
  Reply rec = Send("NfeRetRecepcao3", "NfeRetAutorizacao", "nfeRetAutorizacaoLote", query, "3.10");
  XmlDoc recDoc = ParseXml(rec.body);
  EXPECT_EQ(ValidateElement(recDoc.get(), "retConsReciNFe", Schema("PL_008i2/retConsReciNFe_v3.10.xsd")), "");
  EXPECT_EQ(XPathText(recDoc.get(), Local("nfeRetAutorizacaoLoteResult") + "//*[local-name()='infProt']/"
                                                                           "*[local-name()='cStat']"),
            "100");
  // The digest in the protocol must be that of the new signature, not the one the fixture came
  // with.
  EXPECT_EQ(XPathText(recDoc.get(), Local("digVal")),
            XPathText(ParseXml(signedNote).get(), Local("DigestValue")));

  // Without the nfeCabecMsg header the older services answer a fault.
  Reply bare = peer_->Call("NfeRetRecepcao3", Action("NfeRetAutorizacao", "nfeRetAutorizacaoLote"),
                           Envelope(kWsdl + "NfeRetAutorizacao", query));
  // The query is the same one that was answered just before; only the layout argument of Envelope
  // is left out, and with it the header. The missing header is thus the only cause of the fault.
  EXPECT_TRUE(IsSoapFault(bare)) << bare.body;
}

// ---- voiding and register ---------------------------------------------------------

TEST_F(AuthorityPeerTest, VoidingIsConfirmedOnlyWithAValidSignature) {
  const std::string signedRequest = peer_->Sign(VoidingTemplate(), "infInut");
  Reply r = Send("NfeInutilizacao4", "NFeInutilizacao4", "nfeInutilizacaoNF", signedRequest);
  ASSERT_EQ(r.status, 200) << r.body;
  XmlDoc doc = ParseXml(r.body);
  EXPECT_EQ(ValidateElement(doc.get(), "retInutNFe", Schema("PL_009_V4/retInutNFe_v4.00.xsd")), "");
  EXPECT_EQ(XPathText(doc.get(), Local("infInut") + "/*[local-name()='cStat']"), "102");
  EXPECT_EQ(XPathText(doc.get(), Local("nNFFin")), "10");
  EXPECT_TRUE(std::regex_match(XPathText(doc.get(), Local("nProt")), std::regex("[0-9]{15}")));

  // The number is changed after signing, inside the signed infInut. The closing bracket in the
  // pattern makes sure that the whole value 10 is matched and not the beginning of a longer
  // number.
  const std::string tampered = std::regex_replace(signedRequest, std::regex("<nNFFin>10<"), "<nNFFin>11<");
  XmlDoc bad = ParseXml(Send("NfeInutilizacao4", "NFeInutilizacao4", "nfeInutilizacaoNF", tampered).body);
  EXPECT_EQ(XPathText(bad.get(), Local("cStat")), "297");
  // A refused voiding must not carry a protocol number, since that number is what stands for its
  // confirmation.
  EXPECT_EQ(XPathText(bad.get(), Local("nProt")), "");
}

TEST_F(AuthorityPeerTest, RegisterQueryAnswers111WithTheTaxpayer) {
  const std::string request = "<ConsCad " + kNs +
                              " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>MG</UF>"
                              "<CNPJ>20532295000154</CNPJ></infCons></ConsCad>";
  Reply r = peer_->Call("CadConsulta4", Action("CadConsultaCadastro4", "consultaCadastro"),
                        Envelope(kWsdl + "CadConsultaCadastro4", request));
  ASSERT_EQ(r.status, 200) << r.body;
  XmlDoc doc = ParseXml(r.body);
  // The register query and its answer stay at version 2.00 even at the 4.00 service, so the schema
  // is the v2.00 file of the newer package.
  EXPECT_EQ(ValidateElement(doc.get(), "retConsCad", Schema("PL_009_V4/retConsCad_v2.00.xsd")), "");
  EXPECT_EQ(XPathText(doc.get(), Local("cStat")), "111");
  EXPECT_EQ(XPathText(doc.get(), Local("infCad") + "/*[local-name()='CNPJ']"), "20532295000154");
  EXPECT_EQ(XPathText(doc.get(), Local("infCons") + "/*[local-name()='UF']"), "MG");
}

TEST_F(AuthorityPeerTest, ActionsAddedOnTheCommandLineAreTakenBesideThePublishedOnes) {
  const std::string request = "<ConsCad " + kNs +
                              " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>"
                              "<IE>112006603110</IE></infCons></ConsCad>";
  // This action is the namespace of the service alone, without an operation after it. Action
  // always adds one, so the text is put together by hand.
  Reply cad = peer_->Call("CadConsulta2", kWsdl + "CadConsultaCadastro2",
                          Envelope(kWsdl + "CadConsultaCadastro2", request, "2.00"));
  XmlDoc cadDoc = ParseXml(cad.body);
  EXPECT_EQ(XPathText(cadDoc.get(), Local("cStat")), "111") << cad.body;
  EXPECT_EQ(ValidateElement(cadDoc.get(), "retConsCad", Schema("PL_006u/retConsCad_v2.00.xsd")), "");

  // The message may stay in the published namespace or follow the added action's.
  const std::string batch = Batch(WithoutDeclaration(SignedNote()));
  // This differs from the published action only in letter case: Nfe for NFe in the service and a
  // capital N in the operation. The comparison stays exact, and this spelling is accepted as an
  // entry of its own.
  const std::string action = kWsdl + "NfeAutorizacao4/NfeAutorizacaoLote";
  for (const std::string& ns : {kWsdl + "NFeAutorizacao4", kWsdl + "NfeAutorizacao4"}) {
    // Both rounds send the same batch, so the peer is cleared to give each the same starting
    // point.
    peer_->Control(R"({"reset": true})");
    Reply r = peer_->Call("NfeRecepcao4", action, Envelope(ns, batch));
    XmlDoc doc = ParseXml(r.body);
    EXPECT_EQ(XPathText(doc.get(), Local("retEnviNFe") + "/*[local-name()='cStat']"), "103") << ns << r.body;
    // The answer follows the namespace of the message that was sent, so a caller finds the result
    // in the namespace it used itself.
    EXPECT_EQ(XPathText(doc.get(), "namespace-uri(" + Local("nfeResultMsg") + ")"), ns);
  }
  // The added action accepts the two namespaces above and no others: the message of a different
  // service is still a fault.
  Reply foreign = peer_->Call("NfeRecepcao4", action, Envelope(kWsdl + "NFeStatusServico4", batch));
  EXPECT_TRUE(IsSoapFault(foreign)) << foreign.body;
}

// ---- events and distribution --------------------------------------------------------

std::string CancellationTemplate(const std::string& nProt, const std::string& seq = "1") {
  // The Id is made of the event type 110111, the key and the sequence number in two digits. The
  // leading zero is fixed, so seq has to be a single digit: 2 gives an Id ending in 02.
  const std::string id = "ID110111" + kNoteKey + "0" + seq;
  return "<envEvento " + kNs + " versao=\"1.00\"><idLote>5</idLote><evento " + kNs +
         " versao=\"1.00\"><infEvento Id=\"" + id +
         "\"><cOrgao>26</cOrgao><tpAmb>2</tpAmb><CNPJ>75335849000115</CNPJ><chNFe>" + kNoteKey +
         "</chNFe><dhEvento>2024-05-31T11:59:12-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>" +
         seq +
         "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento"
         "</descEvento><nProt>" +
         nProt + "</nProt><xJust>Erro na digitacao dos itens</xJust></detEvento></infEvento>" +
         std::regex_replace(kSignatureTemplate, std::regex("@ID@"), id) + "</evento></envEvento>";
}

TEST_F(AuthorityPeerTest, CancellationEventIsRegisteredAndShowsInTheProtocolQuery) {
  // The synchronous batch gives the protocol number in one exchange. The cancellation has to quote
  // that number, so the note must be authorised first, and the test stops if it was not.
  XmlDoc authorised = ParseXml(SendBatch(Batch(WithoutDeclaration(SignedNote()), "1")).body);
  const std::string nProt = XPathText(authorised.get(), Local("nProt"));
  ASSERT_FALSE(nProt.empty());

  // The event envelope wraps the batch of signed events; the authority signs nothing back.
  const std::string batch = peer_->Sign(CancellationTemplate(nProt), "infEvento");
  Reply r = Send("nfeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", batch);
  ASSERT_EQ(r.status, 200) << r.body;
  XmlDoc doc = ParseXml(r.body);
  EXPECT_EQ(ValidateElement(doc.get(), "retEnvEvento", Schema("PL_009_V4/retEnvEvento_v1.00.xsd")), "");
  // The batch and the event have separate statuses: 128 says that the batch of events was
  // processed, 135 that this event was registered and tied to its note.
  EXPECT_EQ(XPathText(doc.get(), Local("retEnvEvento") + "/*[local-name()='cStat']"), "128");
  EXPECT_EQ(XPathText(doc.get(), Local("retEvento") + "//*[local-name()='cStat']"), "135");
  EXPECT_TRUE(std::regex_match(XPathText(doc.get(), Local("retEvento") + "//*[local-name()='nProt']"),
                               std::regex("[0-9]{15}")));

  XmlDoc sit = ParseXml(SendProtocolQuery(kNoteKey).body);
  // The same query answered 100 for an authorised note in the batch test. The registered event
  // changes that to 101 and is listed along with it.
  EXPECT_EQ(XPathText(sit.get(), Local("retConsSitNFe") + "/*[local-name()='cStat']"), "101");
  EXPECT_EQ(XPathText(sit.get(), Local("procEventoNFe") + "//*[local-name()='tpEvento']"), "110111");
  EXPECT_EQ(ValidateElement(sit.get(), "retConsSitNFe", Schema("PL_009_V4/retConsSitNFe_v4.00.xsd")), "");

  // A changed event is refused; a detail outside its event schema fails the batch.
  const std::string tampered = std::regex_replace(peer_->Sign(CancellationTemplate(nProt, "2"), "infEvento"),
                                                  std::regex("digitacao"), "digitação");
  // The sequence number 2 gives this event an Id of its own. With the number of the event
  // registered above, it could be taken for a repeat instead of being judged by its signature.
  XmlDoc bad = ParseXml(Send("nfeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", tampered).body);
  EXPECT_EQ(XPathText(bad.get(), Local("retEvento") + "//*[local-name()='cStat']"), "297");
  // The reason is shortened before signing, so the signature fits and the schema is the only thing
  // wrong. The outcome is 215 for the whole batch, with no retEvento, unlike the changed event
  // above, which was answered on its own.
  const std::string shortReason = std::regex_replace(CancellationTemplate(nProt, "3"),
                                                     std::regex("Erro na digitacao dos itens"), "curta");
  XmlDoc invalid = ParseXml(Send("nfeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento",
                                 peer_->Sign(shortReason, "infEvento"))
                                .body);
  EXPECT_EQ(XPathText(invalid.get(), Local("retEnvEvento") + "/*[local-name()='cStat']"), "215");
  EXPECT_EQ(XPathText(invalid.get(), Local("retEvento")), "");
}

TEST_F(AuthorityPeerTest, ALateCancellationStillCancelsAndARepeatedEventIsADuplicate) {
  XmlDoc authorised = ParseXml(SendBatch(Batch(WithoutDeclaration(SignedNote()), "1")).body);
  const std::string nProt = XPathText(authorised.get(), Local("nProt"));
  // The control names the event by its full Id, so the ending 02 has to match the sequence number
  // 2 passed to the template below.
  peer_->Control("{\"event_status\": {\"ID110111" + kNoteKey + "02\": 155}}");
  const std::string batch = peer_->Sign(CancellationTemplate(nProt, "2"), "infEvento");
  // The lookup is limited to retEvento because retEnvEvento has a cStat of its own, which would
  // come first.
  auto status = [&](const Reply& r, const std::string& tag) {
    XmlDoc doc = ParseXml(r.body);
    return XPathText(doc.get(), Local("retEvento") + "//*[local-name()='" + tag + "']");
  };
  Reply late = Send("nfeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", batch);
  // 155 still counts as a registration: the event gets a protocol number, and the note reads as
  // cancelled, 101, just as after a 135.
  EXPECT_EQ(status(late, "cStat"), "155") << late.body;
  EXPECT_EQ(status(late, "nProt").size(), 15u);
  XmlDoc sit = ParseXml(SendProtocolQuery(kNoteKey).body);
  EXPECT_EQ(XPathText(sit.get(), Local("retConsSitNFe") + "/*[local-name()='cStat']"), "101");

  Reply again = Send("nfeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", batch);
  // The repeat is recognised before the requested status is applied: the control still asks for
  // 155, but the answer is 573 and brings no new protocol number.
  EXPECT_EQ(status(again, "cStat"), "573") << again.body;
  EXPECT_EQ(status(again, "nProt"), "");
  XmlDoc doc = ParseXml(again.body);
  EXPECT_EQ(ValidateElement(doc.get(), "retEnvEvento", Schema("PL_009_V4/retEnvEvento_v1.00.xsd")), "");
}

TEST_F(AuthorityPeerTest, DistributionGivesTheInterestedPartyItsDocuments) {
  // The envelope is built by hand because this service wraps nfeDadosMsg in an element named after
  // the operation. The group is either distNSU, which reads on from a number, or consChNFe, which
  // asks for one key.
  auto query = [](const std::string& cnpj, const std::string& group) {
    const std::string request = "<distDFeInt " + kNs +
                                " versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>26</cUFAutor>"
                                "<CNPJ>" +
                                cnpj + "</CNPJ>" + group + "</distDFeInt>";
    const std::string ns = kWsdl + "NFeDistribuicaoDFe";
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDistDFeInteresse "
        "xmlns=\"" +
        ns + "\"><nfeDadosMsg>" + request +
        "</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>";
    return peer_->Call("nfeDistDFeInteresse", ns + "/nfeDistDFeInteresse", envelope);
  };
  const std::string recipient = "37148260000119";
  XmlDoc none = ParseXml(query(recipient, "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>").body);
  // Asked before a note is sent, this shows that the 138 further down comes from the note and not
  // from something left over.
  EXPECT_EQ(XPathText(none.get(), Local("cStat")), "137");

  // The reply is not looked at. If the note were not authorised, the queries below would find
  // nothing and fail.
  SendBatch(Batch(WithoutDeclaration(SignedNote()), "1"));
  // The issuer gets the note itself.
  Reply r = query("75335849000115", "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>");
  ASSERT_EQ(r.status, 200) << r.body;
  XmlDoc doc = ParseXml(r.body);
  // The answer is nested as the request was, with Response and Result elements around
  // retDistDFeInt, so the full path is checked and not just the presence of the inner element.
  EXPECT_NE(XPathNode(doc.get(), Local("nfeDistDFeInteresseResponse") +
                                     "/*[local-name()='nfeDistDFeInteresseResult']"
                                     "/*[local-name()='retDistDFeInt']"),
            nullptr);
  EXPECT_EQ(ValidateElement(doc.get(), "retDistDFeInt", Schema("PL_009_V4/retDistDFeInt_v1.01.xsd")), "");
  EXPECT_EQ(XPathText(doc.get(), Local("cStat")), "138");
  EXPECT_EQ(XPathText(doc.get(), Local("docZip") + "/@schema"), "procNFe_v4.00.xsd");
  // After the reset the numbering starts again, so the single document has number 1, padded to 15
  // digits.
  EXPECT_EQ(XPathText(doc.get(), Local("ultNSU")), "000000000000001");
  // Each docZip holds a complete XML document, gzipped and written in base64, and its schema
  // attribute tells which kind to expect after unpacking.
  XmlDoc proc = ParseXml(GunzipBase64(XPathText(doc.get(), Local("docZip"))));
  EXPECT_EQ(XPathText(proc.get(), Local("nfeProc") + "/*[local-name()='protNFe']//*[local-name()='chNFe']"),
            kNoteKey);
  EXPECT_EQ(ValidateElement(proc.get(), "nfeProc", Schema("PL_009_V4/procNFe_v4.00.xsd")), "");

  // The recipient, which has not manifested, gets its summary.
  XmlDoc summary = ParseXml(query(recipient, "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>").body);
  EXPECT_EQ(XPathText(summary.get(), Local("docZip") + "/@schema"), "resNFe_v1.01.xsd");
  XmlDoc res = ParseXml(GunzipBase64(XPathText(summary.get(), Local("docZip"))));
  EXPECT_EQ(ValidateElement(res.get(), "resNFe", Schema("PL_009_V4/resNFe_v1.01.xsd")), "");
  EXPECT_EQ(XPathText(res.get(), Local("chNFe")), kNoteKey);

  // Past the last document, or for a stranger to the note, there is nothing.
  XmlDoc after = ParseXml(query(recipient, "<distNSU><ultNSU>000000000000001</ultNSU></distNSU>").body);
  EXPECT_EQ(XPathText(after.get(), Local("cStat")), "137");
  XmlDoc stranger =
      ParseXml(query("11222333000181", "<consChNFe><chNFe>" + kNoteKey + "</chNFe></consChNFe>").body);
  EXPECT_EQ(XPathText(stranger.get(), Local("cStat")), "137");
  XmlDoc byKey = ParseXml(query(recipient, "<consChNFe><chNFe>" + kNoteKey + "</chNFe></consChNFe>").body);
  // A query by key does not depend on how far the party has read: the recipient that got 137 past
  // its last number still gets the note this way.
  EXPECT_EQ(XPathText(byKey.get(), Local("cStat")), "138");
}

// ---- fault modes --------------------------------------------------------------------

TEST_F(AuthorityPeerTest, FaultModesBehaveAsTold) {
  const std::string url = peer_->Url("NfeStatusServico4");
  const std::string body = Envelope(kWsdl + "NFeStatusServico4", StatusRequest("4.00"));
  const std::string type = SoapContentType(Action("NFeStatusServico4", "nfeStatusServicoNF"));
  // The same valid request is used for all the modes, so differences in the outcome come from the
  // fault that was set. The limit of 20 seconds is far above the delay; one call below shortens
  // it.
  auto post = [&](long timeoutMs = 20000) {
    return Post(url, type, body, peer_->Ca(), peer_->Client(), timeoutMs);
  };

  // The mode none leaves the answer intact and only holds it back. With 400 ms the normal call
  // succeeds after at least 0.4 seconds, while the one limited to 150 ms gives up on the client
  // side.
  peer_->Control(R"({"fault": {"mode": "none", "delay_ms": 400}})");
  Reply slow = post();
  EXPECT_EQ(slow.status, 200);
  EXPECT_GE(slow.seconds, 0.4);
  EXPECT_EQ(post(150).code, CURLE_OPERATION_TIMEDOUT);

  peer_->Control(R"({"fault": {"mode": "drop"}})");
  Reply dropped = post();
  EXPECT_NE(dropped.code, CURLE_OK);
  // Status 0 means that the connection ended without an HTTP answer, which a caller has to tell
  // apart from the 500 of the modes below.
  EXPECT_EQ(dropped.status, 0);

  peer_->Control(R"({"fault": {"mode": "soap_fault"}})");
  EXPECT_TRUE(IsSoapFault(post()));

  peer_->Control(R"({"fault": {"mode": "http500"}})");
  Reply empty = post();
  EXPECT_EQ(empty.status, 500);
  // The empty body is what separates this mode from soap_fault, which has the same status but an
  // envelope that can be read.
  EXPECT_EQ(empty.body, "");

  peer_->Control(R"({"fault": {"mode": "malformed"}})");
  Reply malformed = post();
  // Status and transport both look fine in this mode, so the damage shows only when the body is
  // parsed.
  EXPECT_EQ(malformed.status, 200);
  EXPECT_FALSE(malformed.body.empty());
  EXPECT_FALSE(ParseXml(malformed.body));

  // A fault for one request only, and for one service only.
  peer_->Control(R"({"fault": {"mode": "http500", "times": 1}})");
  // The first call uses up the single fault and the next one is answered normally, so the order of
  // these two lines matters.
  EXPECT_EQ(post().status, 500);
  EXPECT_EQ(post().status, 200);
  peer_->Control(R"({"fault": {"mode": "http500", "path": "NFeConsultaProtocolo4"}})");
  EXPECT_EQ(post().status, 200);
  // The fault is tied to the path of the protocol service. It was still waiting after the status
  // request passed untouched, and it strikes here.
  EXPECT_EQ(SendProtocolQuery(kNoteKey).status, 500);
}

TEST_F(AuthorityPeerTest, EveryRequestIsKeptWithPathHeadersAndBody) {
  namespace fs = std::filesystem;
  // The directory is read afresh on each call, and only files ending in .http are counted; the
  // comparison adds 1 or 0 for each entry.
  auto count = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(peer_->Dir() + "log")) n += e.path().extension() == ".http";
    return n;
  };
  // The log may already hold requests of earlier tests, so the difference is checked and not the
  // total.
  const size_t before = count();
  const std::string request = StatusRequest("4.00");
  Send("NfeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", request);
  ASSERT_EQ(count(), before + 1);
  std::string newest;
  // The newest file is taken to be the one with the greatest path, compared as text. This holds
  // only while the names sort in order of arrival, so a change to the naming has to keep that.
  for (const auto& e : fs::directory_iterator(peer_->Dir() + "log"))
    if (e.path().extension() == ".http" && e.path().string() > newest) newest = e.path().string();
  const std::string kept = ReadText(newest);
  // The path shows how the key was resolved: the section SP, the layout as 400, then the service
  // name. The line has to stand at the very start of the kept file.
  EXPECT_EQ(kept.rfind("POST /ws/SP/400/NFeStatusServico4 HTTP/1.1\r\n", 0), 0u) << kept;
  EXPECT_NE(kept.find("Content-Type: " + SoapContentType(Action("NFeStatusServico4", "nfeStatusServicoNF"))),
            std::string::npos);
  // The empty line ends the headers, and the envelope has to follow at once, beginning with its
  // XML declaration.
  EXPECT_NE(kept.find("\r\n\r\n<?xml"), std::string::npos);
  // The request is looked for word for word, so the body must be kept as it was sent and not
  // parsed and written out again.
  EXPECT_NE(kept.find(request), std::string::npos);
}

}  // namespace
}  // namespace kro::test::authority
