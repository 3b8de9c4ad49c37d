// A component wired to a scripted strategy, for the tests of the send, the
// receipt query and the recipient files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kroNFeFakes.h"

namespace kro::test {

namespace fs = std::filesystem;

// Supplies ready-made notes, protocols and a scripted strategy, so that a test controls both ends
// of an exchange. The fixture installs factories that hand out the scripted objects and keep raw
// pointers to them, then builds the component. The component calls the strategy, which records the
// request and returns or throws what the test has set. The text builders share one key and digest
// scheme, so a note and its protocol agree. The factories must be in place before the component is
// created.
inline const std::string kNS = "http://www.portalfiscal.inf.br/nfe";
// Exactly 15 digits, the only length the component accepts for a receipt.
inline const std::string kRecibo = "351000012345678";

inline std::string Chave(int i) {
  // A prefix of 32 digits and a number of 12 give the 44 digits of a key. Chave(2) ends in
  // 100000000002. The large base keeps the width constant, so keys sort in the order of i, and it
  // needs LL because it does not fit in 32 bits.
  return "35240112345678000195550010000001" + std::to_string(100000000000LL + i);
}

// The digest a note of that key carries, and its protocol repeats.
inline std::string Digest(const std::string& aChave) {
  // Takes what follows the 40th character, so a 44-digit key ending in 0002 gives dv0002=. A key
  // of 40 characters or fewer is used whole.
  return "dv" + (aChave.size() > 40 ? aChave.substr(40) : aChave) + "=";
}

// The signature has only a digest and no signature value, so these notes suit checks of structure
// but cannot pass cryptographic verification. Id comes before versao.
inline std::string NotaAssinada(const std::string& aChave) {
  return "<NFe xmlns=\"" + kNS + "\"><infNFe Id=\"NFe" + aChave +
         "\" versao=\"4.00\"><ide><tpEmis>1</tpEmis></ide></infNFe>"
         "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference><DigestValue>" +
         Digest(aChave) + "</DigestValue></Reference></SignedInfo></Signature></NFe>";
}

// The digVal repeats the digest that NotaAssinada puts in the note of the same key. aCStat sets
// the outcome and also appears in the reason text.
inline std::string Protocolo(const std::string& aChave, const std::string& aCStat) {
  return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009</verAplic><chNFe>" +
         aChave +
         "</chNFe><dhRecbto>2024-01-15T10:00:00-03:00</dhRecbto><nProt>135240000000001</nProt><digVal>" +
         Digest(aChave) + "</digVal><cStat>" + aCStat + "</cStat><xMotivo>Motivo " + aCStat +
         "</xMotivo></infProt></protNFe>";
}

// Answers what it is told and keeps what it was sent.
class ScriptedIntf : public TkroNFEInterface {
 public:
  using TkroNFEInterface::TkroNFEInterface;
  TNFeIntfKind Kind() const override { return kind; }
  std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas,
                       bool aCompactado) override {
    return Responder("EnviarNF", aNumLote, aLoteNotas, aCompactado);
  }
  std::string EnviarNFSincrono(const std::string& aNumLote, const std::string& aLoteNota,
                               bool aCompactado) override {
    return Responder("EnviarNFSincrono", aNumLote, aLoteNota, aCompactado);
  }
  std::string ConsultarNF(const std::string& aNotaID) override {
    // An empty request is recorded for the queries, which keeps chamadas and pedidos equal in
    // length and matched by index.
    return Responder("ConsultarNF", aNotaID, "", false);
  }
  std::string ConsultarRecibo(const std::string& aNumRecibo) override {
    return Responder("ConsultarRecibo", aNumRecibo, "", false);
  }

  TNFeIntfKind kind = TNFeIntfKind::NFe60;
  // A non-empty falha wins over resposta and applies to every call until it is cleared.
  std::string resposta, falha;
  std::vector<std::string> chamadas, pedidos;
  bool compactado = false;

 private:
  std::string Responder(const std::string& aOperacao, const std::string& aId, const std::string& aPedido,
                        bool aCompactado) {
    // Recording comes before the throw, so a failed call can still be inspected. compactado keeps
    // only the value of the latest call.
    chamadas.push_back(aOperacao + ":" + aId);
    pedidos.push_back(aPedido);
    compactado = aCompactado;
    if (!falha.empty()) throw EkroNFeException(falha, "");
    return resposta;
  }
};

// The fake utilities with the real accent removal.
class UtilsComAcentos : public FakeVexaUtils {
 public:
  using FakeVexaUtils::FakeVexaUtils;
  // The refusal of accented batch numbers depends on this, since it needs accents to be really
  // removed.
  std::string RemoveAccents(const std::string& aText) override { return real->RemoveAccents(aText); }
  std::unique_ptr<IkroVexaUtils> real = CreateVexaUtils();
};

class EnvioTest : public NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // Ownership passes to the caller of the factory. intf only observes the latest object and
    // stays valid no longer than its owner keeps it.
    NFeFactories().NFeIntf = [this](TNFeIntfKind k, TNFeData* d, IkroVexaX* v, IkroVexaUtils* u) {
      auto s = std::make_unique<ScriptedIntf>(d, v, u);
      s->kind = k;
      intf = s.get();
      return s;
    };
    NFeFactories().VexaUtils = [this] {
      auto u = std::make_unique<UtilsComAcentos>(Dir() + "tmp/");
      utils = u.get();
      return u;
    };
    // Any address will do here, because the scripted strategy answers in place of a server.
    CriarComponente("[SP]\nNfeRecepcao4=https://127.0.0.1:1/ws\n");
  }
  // A component of SP in homologation on the servers file given, from the
  // factories as they are.
  void CriarComponente(const std::string& aServidores) {
    WriteFileBytes(Dir() + "servidores-hom.ini", aServidores);
    // Assigning a new component destroys the previous one, so a test that calls this again must
    // not keep using pointers taken from the old one.
    nfe = std::make_unique<TkroNFe>();
    nfe->SetArquivoServidoresHom(Dir() + "servidores-hom.ini");
    nfe->SetAtualizarArquivoServidores(false);
    nfe->SetDiretorioLog(Dir() + "Log/");
    nfe->SetUF("SP");
    nfe->SetCNPJ("12345678000195");
    nfe->GetVexa();
  }
  void TearDown() override {
    nfe.reset();
    NFeTest::TearDown();
  }
  // A batch of n notes sent and answered with the receipt kRecibo.
  void LoteEnviado(int n) {
    // This answer stays set after the send, so a test must replace resposta before it queries the
    // receipt.
    intf->resposta = "<retEnviNFe xmlns=\"" + kNS + "\"><cStat>103</cStat><infRec><nRec>" + kRecibo +
                     "</nRec></infRec></retEnviNFe>";
    nfe->EnviarNF("3", Lote(n), false);
  }
  std::string Lote(int n) {
    std::string lote;
    // The last note gets a line break too, and an n of 0 gives an empty batch.
    for (int i = 0; i < n; ++i) lote += NotaAssinada(Chave(i)) + "\r\n";
    return lote;
  }
  std::vector<std::string> Arquivos(const std::string& aPasta) {
    std::vector<std::string> nomes;
    std::error_code ec;
    // The error code keeps a missing folder from throwing, so an empty list means either no folder
    // or no files. Directory order is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(Dir() + aPasta, ec)) nomes.push_back(e.path().filename());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
  std::string Pasta(const std::string& aPasta) { return Dir() + aPasta; }
  // A vm60 schema folder: the shipped Mapping.txt beside the official package.
  void PastaEsquemas() {
    std::string pasta = Dir() + "Esquemas/vm60/";
    ForceDirectories(pasta);
    // The package is linked instead of copied. Mapping.txt comes from another folder and is added
    // beside the links.
    for (const auto& e : fs::directory_iterator(SharedFile("schemas/PL_009_V4")))
      fs::create_symlink(e.path(), pasta + e.path().filename().string());
    fs::copy_file(SourceDir() + "Templates/Schemas/vm60/Mapping.txt", pasta + "Mapping.txt");
    nfe->SetDiretorioEsquemas("Esquemas");
  }
  // Returns the message so that a test compares text in one line. A wrong class or no exception
  // gives a text of its own, which fails the comparison and says why. Classes derived from E also
  // match, so naming a base class does not prove the exact type.
  template <class E, class F>
  std::string Falha(F&& aCall) {
    try {
      aCall();
    } catch (const E& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return std::string("outra classe: ") + e.what();
    }
    return "nenhuma falha";
  }

  std::unique_ptr<TkroNFe> nfe;
  ScriptedIntf* intf = nullptr;
};

}  // namespace kro::test
