// A component on the real strategies and utilities, whose services object
// captures each PostSOAP and answers with a scripted text: for the tests of
// the query and voiding operations.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kroNFeConsts.h"
#include "kroNFeFakes.h"
#include "nfe/kroNFEInterface.h"

namespace kro::test {

// Envelope and SoapFault both use it, so a test answer and a test fault have the same SOAP
// version.
inline const std::string kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

// An answer document in the SOAP 1.2 envelope of the authority.
inline std::string Envelope(const std::string& aDocument) {
  // The document goes in as it is and must bring its own namespace, as the wrapper around it
  // declares none.
  return "<soap:Envelope xmlns:soap=\"" + kSoap12Ns + "\"><soap:Body><nfeResultMsg>" + aDocument +
         "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// The reason is not escaped, so it must be text that can stand in XML.
inline std::string SoapFault(const std::string& aReason) {
  return "<soap:Envelope xmlns:soap=\"" + kSoap12Ns +
         "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></"
         "soap:Code><soap:Reason>"
         "<soap:Text xml:lang=\"pt\">" +
         aReason + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

// Captures every PostSOAP; answers with `answer` unless `failure` raises.
class CapturingVexa : public FakeVexaX {
 public:
  // The call is recorded before a failure is raised, so posts counts failed exchanges too. Each
  // call overwrites the last, so url, content and action describe the latest post only.
  std::string PostSOAP(const std::string& aURL, const std::string& aContent,
                       const std::string& aSoapAction) override {
    url = aURL;
    content = aContent;
    action = aSoapAction;
    ++posts;
    if (failure) failure();
    return answer;
  }
  // A signature the schemas accept (its values are not checked here).
  std::string SignXmlById(const std::string& aXml, const std::string& aId) override {
    signedId = aId;
    signedElement = SignerSettings().XmlElement();
    // The id and the element are already recorded, so a test can check them even when signing
    // fails.
    if (!signFailure.empty()) throw EkroVexaException(signFailure);
    std::string xml = aXml;
    // The last closing tag is the root's, so the signature becomes its last child: <a><b>1</b></a>
    // receives it just before </a>. A root without a closing tag makes the insert throw.
    size_t end = xml.rfind("</");
    return xml.insert(end, Signature(aId));
  }
  // The reference points at the signed element as "#" plus its id; the digest and the other values
  // are fixed.
  static std::string Signature(const std::string& aId) {
    const std::string a = "http://www.w3.org/2000/09/xmldsig#";
    return "<Signature xmlns=\"" + a + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" +
           "http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod Algorithm=\"" + a +
           "rsa-sha1\"/><Reference URI=\"#" + aId + "\"><Transforms><Transform Algorithm=\"" + a +
           "enveloped-signature\"/><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "</Transforms><DigestMethod Algorithm=\"" +
           a +
           "sha1\"/><DigestValue>aDoDrwNJalOdH93K2A/F8CMqlE8=</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA"
           "</X509Certificate></X509Data></KeyInfo></Signature>";
  }

  std::string url, content, action, signedId, signedElement, signFailure;
  std::string answer;
  // While it is empty, PostSOAP returns answer.
  std::function<void()> failure;
  int posts = 0;
};

// Wires a component to the real utilities and strategies and keeps hold of its services object
// through cap. Configure prepares the schemas and the settings, GetVexa then creates the object,
// and after the operation Logs and Select read what it left behind.
class OperacoesTest : public NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    NFeFactories().NFeIntf = CriarNFeIntf;
    // The component owns the object and cap only borrows it, so cap is valid while that component
    // lives. A second component's object takes its place.
    NFeFactories().Vexa = [this] {
      auto v = std::make_unique<CapturingVexa>();
      cap = v.get();
      return v;
    };
    WriteFileBytes(Dir() + "h.ini", Servers({"SP", "MG"}));
  }

  static std::string Servers(const std::vector<std::string>& aUFs) {
    std::string ini;
    for (const auto& uf : aUFs) {
      ini += "[" + uf + "]\n";
      for (std::string base : {"NfeStatusServico", "NfeConsulta", "NfeInutilizacao", "CadConsulta"})
        for (std::string suffix : {"3", "4"})
          ini += base + suffix + "=https://" + LowerCase(uf) + ".test/" + base + suffix + "\n";
    }
    return ini;
  }

  // The schema folder of the version: the shipped Mapping.txt beside links
  // to the official package.
  void MakeSchemaFolder(TVersaoManual aVersao) {
    namespace fs = std::filesystem;
    const bool v60 = aVersao == TVersaoManual::vm60;
    std::string pasta = Dir() + "Esquemas/" + (v60 ? "vm60/" : "vm50a/");
    // A test may configure several components for one manual, and linking again over existing
    // names would throw.
    if (DirectoryExists(pasta)) return;
    ForceDirectories(pasta);
    for (const auto& e : fs::directory_iterator(SharedFile(v60 ? "schemas/PL_009_V4" : "schemas/PL_008i2")))
      fs::create_symlink(e.path(), pasta + e.path().filename().string());
    fs::copy_file(SourceDir() + "Templates/Schemas/" + (v60 ? "vm60" : "vm50a") + "/Mapping.txt",
                  pasta + "Mapping.txt");
  }

  // Does not create the services object, so a test must call GetVexa before it touches cap.
  void Configure(TkroNFe& nfe, TVersaoManual aVersao = TVersaoManual::vm60) {
    MakeSchemaFolder(aVersao);
    nfe.SetVersaoManual(aVersao);
    nfe.SetUF("SP");
    nfe.SetCNPJ("12345678000195");
    nfe.SetArquivoServidoresHom("h.ini");
    nfe.SetDiretorioEsquemas("Esquemas");
    nfe.SetDiretorioLog(Dir() + "Log/");
    // Keeps the operations from refreshing the servers files, which would add downloads and
    // telemetry of their own.
    nfe.SetAtualizarArquivoServidores(false);
  }

  // Log files of a kind ("-" + kind + ".xml"; "sta" is not "ped-sta").
  std::vector<std::string> Logs(const std::string& aKind) {
    std::vector<std::string> out;
    // Without this a run that logged nothing would throw instead of giving an empty list.
    if (!DirectoryExists(Dir() + "Log/")) return out;
    for (const auto& e : std::filesystem::directory_iterator(Dir() + "Log/"))
      if (std::string nome = e.path().filename().string();
          EndsText("-" + aKind + ".xml", nome) && !EndsText("-ped-" + aKind + ".xml", nome))
        out.push_back(e.path().string());
    // The directory gives no fixed order, so a caller should take an element by index only after
    // checking the size.
    return out;
  }

  std::string Select(const std::string& aXml, const std::string& aXPath) {
    std::string value;
    // Tells a missing node from one that is present but empty.
    if (!CreateVexaUtils()->XPathSelectSingleNode(aXml, aXPath, value, "", true)) return "<none>";
    return value;
  }

  CapturingVexa* cap = nullptr;
};

}  // namespace kro::test
