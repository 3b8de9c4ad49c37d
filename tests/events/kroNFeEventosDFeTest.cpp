// Unpacking of distribution answers: which document lands in which file,
// and what an answer from outside can never make the component write.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "events/kroNFeEventosDFe.h"
#include "foundation/kroNFeException.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFeFakes.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// Feeds hand-built answers to the unpacking code and compares the files left on disk with those
// expected. The free functions build single documents, Zip packs one into a docZip entry, Resposta
// wraps the entries with a status, and TratarXMLRetornoDFe does the filing. The fixture gives the
// component a real VexaUtils and keeps another one to build payloads. Later tests inflate a lone
// payload, push random damage through the same path, and hand download answers to
// ArquivarNotasBaixadas.
const std::string kChave = "35210258716523000119550000000573661346317847";
const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

// The key goes in as given, neither checked nor escaped, so a test can pass a path or a short key
// and have it reach the unpacking unchanged.
std::string ResNFe(const std::string& aChave) {
  return "<resNFe xmlns=\"" + kNs + "\" versao=\"1.01\"><chNFe>" + aChave +
         "</chNFe><CNPJ>58716523000119</CNPJ><xNome>Emitente</xNome></resNFe>";
}
// The key appears twice, in the Id after the prefix "NFe" and in chNFe. The XML declaration at the
// front matters to the download test, which has to cut it off before nesting the document.
std::string NFeProc(const std::string& aChave) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"" + kNs +
         "\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + aChave + "\"/></NFe><protNFe><infProt><chNFe>" +
         aChave + "</chNFe><cStat>100</cStat></infProt></protNFe></nfeProc>";
}
// The root name makes this a summary (resEvento) or a full event (procEventoNFe); the fields are
// the same in both, so tests can compare how each is filed under one key and type.
std::string Evento(const char* aRaiz, const std::string& aChave, const std::string& aTipo) {
  return std::string("<") + aRaiz + " xmlns=\"" + kNs + "\" versao=\"1.00\"><chNFe>" + aChave +
         "</chNFe><tpEvento>" + aTipo + "</tpEvento></" + aRaiz + ">";
}

class DFeTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // Set before the component is created, so that it inflates payloads for real whenever it asks
    // for its utilities.
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioXmlDestinatario(Dir() + "Dest/");
  }
  void TearDown() override {
    nfe.reset();
    NFeTest::TearDown();
  }
  std::string Zip(const std::string& aSchema, const std::string& aXml) {
    // An empty schema name leaves the attribute out altogether instead of writing an empty one,
    // which makes the component judge by the document element.
    std::string schema = aSchema.empty() ? "" : " schema=\"" + aSchema + "\"";
    return "<docZip NSU=\"000000000000001\"" + schema + ">" + real->CompressBase64Gz(aXml) + "</docZip>";
  }
  // The status can differ from 138 while documents are still inside, which lets a test show that
  // the status alone blocks the unpacking.
  std::string Resposta(const std::string& aDocs, const std::string& aCStat = "138") {
    return "<retDistDFeInt xmlns=\"" + kNs + "\" versao=\"1.01\"><tpAmb>2</tpAmb><cStat>" + aCStat +
           "</cStat><loteDistDFeInt>" + aDocs + "</loteDistDFeInt></retDistDFeInt>";
  }
  // Every file under the test folder, relative to it.
  std::set<std::string> Arquivos() {
    std::set<std::string> r;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir()))
      if (e.is_regular_file()) r.insert(std::filesystem::relative(e.path(), Dir()).string());
    return r;
  }

  // Packs the test payloads; it is a separate object from the one the component gets through the
  // factory.
  std::unique_ptr<IkroVexaUtils> real = CreateVexaUtils();
  std::unique_ptr<TkroNFe> nfe;
};

TEST_F(DFeTest, EachDocumentGoesToTheFileOfItsKind) {
  // Differs from kChave in two digits, so files of the two keys cannot be confused in the expected
  // set.
  const std::string outra = "35210258716523000119550000000573671346317841";
  const std::string resposta =
      Resposta(Zip("resNFe_v1.01.xsd", ResNFe(kChave)) + Zip("procNFe_v4.00.xsd", NFeProc(kChave)) +
               Zip("resEvento_v1.01.xsd", Evento("resEvento", kChave, "110111")) +
               Zip("procEventoNFe_v1.00.xsd", Evento("procEventoNFe", kChave, "110110")) +
               Zip("procEventoNFe_v1.00.xsd", Evento("procEventoNFe", outra, "210240")) +
               Zip("procEventoNFe_v1.00.xsd", Evento("procEventoNFe", outra, "610600")) +
               // No schema attribute: the document element tells.
               Zip("", ResNFe(outra)));
  nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/");
  // Seven entries give seven files. A note summary goes to Resumo under the bare key, a note gets
  // "-nfe", and an event takes a suffix from its type: 110111 gives "-caneve", 110110 "-cce",
  // 210240 "-or-mde". A type without a suffix of its own, such as 610600, is filed under its
  // number.
  EXPECT_EQ(Arquivos(),
            (std::set<std::string>{"Saida/Resumo/" + kChave + ".xml", "Saida/" + kChave + "-nfe.xml",
                                   "Saida/" + kChave + "-caneve.xml", "Saida/" + kChave + "-cce.xml",
                                   "Saida/" + outra + "-or-mde.xml", "Saida/" + outra + "-610600.xml",
                                   "Saida/Resumo/" + outra + ".xml"}));
  // The file holds the document byte for byte, XML declaration included; nothing is parsed and
  // written out anew.
  EXPECT_EQ(ReadFileBytes(Dir() + "Saida/" + kChave + "-nfe.xml"), NFeProc(kChave));

  // A blank folder files under the recipient folder's "DFe".
  nfe->TratarXMLRetornoDFe(Resposta(Zip("procNFe_v4.00.xsd", NFeProc(kChave))), " ");
  EXPECT_TRUE(FileExists(Dir() + "Dest/DFe/" + kChave + "-nfe.xml"));
  // The answer held a note and no summary, so the Resumo folder is created whether or not
  // something goes into it.
  EXPECT_TRUE(DirectoryExists(Dir() + "Dest/DFe/Resumo"));
}

TEST_F(DFeTest, NamesFromTheAnswerThatCannotNameAFileAreSkipped) {
  // One defect per entry: a key that is a path, a key of 43 digits, a type that is a path, a type
  // of five digits, and no key at all. The last entry is a sound note under an unknown schema
  // name: a schema attribute that is present decides, and the document element is not asked. Bad
  // entries are passed over without an exception.
  const std::string resposta =
      Resposta(Zip("resNFe_v1.01.xsd", ResNFe("../../../../tmp/fora")) +
               Zip("procNFe_v4.00.xsd", NFeProc("3521025871652300011955000000057366134631784")) +
               Zip("procEventoNFe_v1.00.xsd", Evento("procEventoNFe", kChave, "/../x")) +
               Zip("procEventoNFe_v1.00.xsd", Evento("procEventoNFe", kChave, "11011")) +
               Zip("resNFe_v1.01.xsd", "<resNFe><xNome>sem chave</xNome></resNFe>") +
               Zip("outro_v1.00.xsd", NFeProc(kChave)));
  nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/");
  // The streamed text is evaluated only when the check fails, and then the set has a first
  // element.
  EXPECT_EQ(Arquivos(), std::set<std::string>{}) << *Arquivos().begin();
}

TEST_F(DFeTest, ASummaryNeverReplacesTheFullEventAndReplayingChangesNothing) {
  const std::string completo = Evento("procEventoNFe", kChave, "110111");
  // The full event comes first, so the summary after it in the same answer finds the file already
  // there and has to leave it alone.
  const std::string resposta = Resposta(Zip("procEventoNFe_v1.00.xsd", completo) +
                                        Zip("resEvento_v1.01.xsd", Evento("resEvento", kChave, "110111")));
  const std::string arquivo = Dir() + "Saida/" + kChave + "-caneve.xml";
  nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/");
  EXPECT_EQ(ReadFileBytes(arquivo), completo);
  const auto antes = std::filesystem::last_write_time(arquivo);
  nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/");
  EXPECT_EQ(ReadFileBytes(arquivo), completo);
  // The time of writing is compared as well as the content, because a rewrite with the same bytes
  // would pass the check above.
  EXPECT_EQ(std::filesystem::last_write_time(arquivo), antes);

  // The full event does replace a summary filed before it.
  DeleteFile(arquivo);
  // The file had to be deleted first: with the full event in place this summary would be skipped,
  // and the order from summary to full event would not be tested.
  nfe->TratarXMLRetornoDFe(Resposta(Zip("resEvento_v1.01.xsd", Evento("resEvento", kChave, "110111"))),
                           Dir() + "Saida/");
  nfe->TratarXMLRetornoDFe(Resposta(Zip("procEventoNFe_v1.00.xsd", completo)), Dir() + "Saida/");
  EXPECT_EQ(ReadFileBytes(arquivo), completo);
}

TEST_F(DFeTest, OnlyAnAnswerWithDocumentsIsUnpacked) {
  // A sound note under status 137 is ignored. The next call is the opposite case, status 138 with
  // no document at all, which must pass without raising.
  nfe->TratarXMLRetornoDFe(Resposta(Zip("procNFe_v4.00.xsd", NFeProc(kChave)), "137"), Dir() + "Saida/");
  nfe->TratarXMLRetornoDFe("<retDistDFeInt><cStat>138</cStat></retDistDFeInt>", Dir() + "Saida/");
  EXPECT_FALSE(FileExists(Dir() + "Saida/" + kChave + "-nfe.xml"));
}

TEST_F(DFeTest, ADamagedPayloadStopsTheLoopAndKeepsWhatWasWritten) {
  // Entries are handled in order, so the note is on disk by the time the second one fails. A
  // caller that gets this exception may therefore hold part of the answer; filing the answer again
  // later does no harm to what is there.
  const std::string resposta = Resposta(Zip("procNFe_v4.00.xsd", NFeProc(kChave)) +
                                        "<docZip schema=\"resNFe_v1.01.xsd\">bm90IGd6aXA=</docZip>");
  const std::string msg = test::MessageOf<EkroNFeDescompactarXMLException>(
      [&] { nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/"); });
  // Searching back from position 0 can match only at the start, which makes this a prefix test;
  // the detail after the colon is free to vary.
  EXPECT_EQ(msg.rfind("Ocorreu um erro ao descompactar o XML: ", 0), 0u) << msg;
  EXPECT_TRUE(FileExists(Dir() + "Saida/" + kChave + "-nfe.xml"));
}

// Names, kinds and statuses are read from the parsed documents: what sits in
// a comment decides nothing.
TEST_F(DFeTest, CommentsDecideNoNameKindOrStatus) {
  const std::string outra = "35210258716523000119550000000573671346317841";
  // The decoy is a well-formed key, so if it were picked up the result would be a file with a
  // wrong name and not a skipped entry.
  const std::string comentario = "<!--<chNFe>" + outra + "</chNFe>-->";
  std::string resumo = ResNFe(kChave);
  resumo.insert(resumo.find("<chNFe>"), comentario);
  std::string carta = Evento("procEventoNFe", kChave, "110110");
  // Both decoys sit ahead of the real elements, where a plain text search for the first tag would
  // find them. Taken at its word, the commented type would name the letter "-caneve" instead of
  // "-cce".
  carta.insert(carta.find("<chNFe>"), "<!--<tpEvento>110111</tpEvento>-->" + comentario);
  struct Caso {
    const char* nome;
    std::string resposta;
    std::set<std::string> arquivos;
  };
  const Caso casos[] = {
      {"key in a comment", Resposta(Zip("resNFe_v1.01.xsd", resumo)), {"Saida/Resumo/" + kChave + ".xml"}},
      {"kind in a comment",
       Resposta(Zip("procEventoNFe_v1.00.xsd", carta)),
       {"Saida/" + kChave + "-cce.xml"}},
      {"root in a comment",
       Resposta(Zip("", "<!-- <nfeProc> -->" + ResNFe(kChave))),
       {"Saida/Resumo/" + kChave + ".xml"}},
      {"status in a comment",
       StringReplace(Resposta(Zip("resNFe_v1.01.xsd", ResNFe(kChave)), "137"), "<tpAmb>",
                     "<!--<cStat>138</cStat>--><tpAmb>"),
       {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each row starts without the folder, so a file from the row before cannot satisfy or spoil
    // the comparison.
    std::filesystem::remove_all(Dir() + "Saida/");
    nfe->TratarXMLRetornoDFe(c.resposta, Dir() + "Saida/");
    std::set<std::string> escritos;
    for (const std::string& f : Arquivos())
      if (f.rfind("Saida/", 0) == 0) escritos.insert(f);
    EXPECT_EQ(escritos, c.arquivos);
  }
}

// One answer may inflate to 50 MB in all: past that nothing of it is filed,
// though every document alone is far below the cap of one document.
TEST_F(DFeTest, AnAnswerPastItsBudgetFilesNothing) {
  // Spaces compress very well, so the answer stays small while each document inflates to slightly
  // more than kMaiorDocumentoDFe. Being an XML comment, the filler leaves the document's meaning
  // alone.
  const std::string enchimento = "<!--" + std::string(kMaiorDocumentoDFe, ' ') + "-->";
  auto resposta = [&](int aDocumentos) {
    std::string docs;
    for (int i = 0; i < aDocumentos; ++i) {
      // The first 40 digits of the key plus a counter padded to four: 7 becomes "0007", giving 44
      // digits again. Each document thus has its own key and file; with a shared key the count of
      // files would say nothing.
      std::string doc = ResNFe(kChave.substr(0, 40) + Format("%4.4d", {i}));
      doc.insert(doc.find("</resNFe>"), enchimento);
      docs += Zip("resNFe_v1.01.xsd", doc);
    }
    return Resposta(docs);
  };
  auto resumos = [&] {
    int n = 0;
    // When nothing was filed the folder may not exist, and the iterator would throw on it.
    if (DirectoryExists(Dir() + "Saida/Resumo"))
      for (const auto& e : std::filesystem::directory_iterator(Dir() + "Saida/Resumo"))
        n += e.is_regular_file();
    return n;
  };
  // Fifty documents pass the limit by their padding and text. Unlike a damaged payload, which
  // keeps the files before it, this must leave none, so the total has to be known before the first
  // write.
  const std::string acima = resposta(50);
  const std::string msg = test::MessageOf<EkroNFeDescompactarXMLException>(
      [&] { nfe->TratarXMLRetornoDFe(acima, Dir() + "Saida/"); });
  EXPECT_NE(msg.find("50 MB"), std::string::npos) << msg;
  EXPECT_EQ(resumos(), 0);
  // One document fewer stays within the limit and is filed in full, which shows that the filler is
  // not what stopped the larger answer.
  nfe->TratarXMLRetornoDFe(resposta(49), Dir() + "Saida/");
  EXPECT_EQ(resumos(), 49);
}

TEST_F(DFeTest, DescompactarXMLZipInflatesOnePayload) {
  // Blanks and line breaks around the payload are tolerated, as an XML element may carry them.
  EXPECT_EQ(nfe->DescompactarXMLZip("  " + real->CompressBase64Gz(ResNFe(kChave)) + "\r\n"), ResNFe(kChave));
  struct Caso {
    const char* nome;
    std::string payload;
  };
  // Each payload fails at a later stage than the one before: nothing to decode, not base64, base64
  // without gzip inside, and sound gzip that inflates to nothing. An empty result counts as an
  // error too.
  for (const Caso& c :
       {Caso{"empty", ""}, Caso{"not base64", "%%%"}, Caso{"plain base64", real->EncodeBase64("plain")},
        Caso{"empty gzip", real->CompressBase64Gz("")}}) {
    SCOPED_TRACE(c.nome);
    const std::string msg =
        test::MessageOf<EkroNFeDescompactarXMLException>([&] { nfe->DescompactarXMLZip(c.payload); });
    EXPECT_EQ(msg.rfind("Ocorreu um erro ao descompactar o XML: ", 0), 0u) << msg;
  }
}

// Mutated payloads, documents, names and inflation bombs: each answer either
// files documents under the folder, with names of digits, or raises the
// unpacking error; nothing else is ever written.
TEST_F(DFeTest, MutatedAnswersWriteOnlyWellNamedFilesInsideTheFolder) {
  // The fixed seed repeats the same run in the same build, and the trace of i names the round that
  // failed.
  std::mt19937 rng(20261227);
  // n must not be zero, being a divisor. Callers pass constants, array sizes or the length of a
  // payload, which gzip's own header keeps from being empty.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string nomes[] = {"resNFe_v1.01.xsd",
                               "procNFe_v4.00.xsd",
                               "resEvento_v1.01.xsd",
                               "procEventoNFe_v1.00.xsd",
                               "",
                               "../x.xsd",
                               "resNFe"};
  const std::string lixo[] = {"/", "..", "\\", "%00", "&#0;", "\n", "*", ":", "<", " ", "é"};
  // One byte past the inflation limit. It is built once because it is large, and just the rounds
  // where i is a multiple of 50 can use it, at most six of 300.
  const std::string bomba = real->CompressBase64Gz(std::string(kroVexaMaxInflatedSize + 1, '0'));
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    std::string doc;
    switch (pick(4)) {
      case 0:
        doc = ResNFe(kChave);
        break;
      case 1:
        doc = NFeProc(kChave);
        break;
      case 2:
        doc = Evento("resEvento", kChave, "110111");
        break;
      default:
        doc = Evento("procEventoNFe", kChave, "210200");
        break;
    }
    // Names: the key and the kind spliced with path characters.
    for (int k = static_cast<int>(pick(3)); k > 0; --k) {
      // The junk lands 0 to 3 characters into the match. An earlier splice may have broken the
      // text searched for, hence the test for npos.
      const std::size_t at = doc.find(pick(2) ? kChave : std::string("2102"));
      if (at != std::string::npos) doc.insert(at + pick(4), lixo[pick(std::size(lixo))]);
    }
    std::string payload = real->CompressBase64Gz(doc);
    switch (pick(5)) {
      case 0:  // a flipped character of the payload
        payload[pick(payload.size())] = "A+/=z!"[pick(6)];
        break;
      case 1:  // cut short
        // The new length is from 0 to size - 1, so the payload loses at least one character and
        // may end up empty.
        payload.resize(pick(payload.size()));
        break;
      case 2:
        if (i % 50 == 0) payload = bomba;
        break;
      default:
        break;
    }
    // Here an empty name gives schema="" and not a missing attribute, a form that Zip cannot
    // produce.
    const std::string resposta = Resposta("<docZip NSU=\"1\" schema=\"" + nomes[pick(std::size(nomes))] +
                                          "\">" + payload + "</docZip>");
    // Just the unpacking error is expected; an exception of another type escapes and fails the
    // test. The folder is not cleared between rounds, so the check at the end covers what the
    // whole run wrote.
    try {
      nfe->TratarXMLRetornoDFe(resposta, Dir() + "Saida/");
    } catch (const EkroNFeDescompactarXMLException&) {
    }
  }
  // regex_match has to cover the entire path, so one stray separator or an extra folder level is
  // enough to fail.
  const std::regex bom("Saida/((Resumo/)?[0-9]{44}\\.xml|[0-9]{44}-[a-z0-9-]+\\.xml)");
  // Without this the test would also pass if nothing were ever filed. Type 210200 is the one that
  // gives "-co-mde".
  EXPECT_TRUE(FileExists(Dir() + "Saida/" + kChave + "-co-mde.xml"));  // the unmutated ones land
  // Besides the documents, only the error log of the unpacking failures.
  for (const std::string& f : Arquivos())
    if (f.rfind("LogErro/", 0) != 0) {
      EXPECT_TRUE(std::regex_match(f, bom)) << f;
    }
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

// A retNFe of a download answer, with aConteudo after its status.
std::string RetNFe(const std::string& aChave, const std::string& aCStat, const std::string& aConteudo) {
  // The status belongs to this one note; the answer around it has its own. aConteudo holds the
  // note in either form, or is empty for a node that names a key but brings no note.
  return "<retNFe><chNFe>" + aChave + "</chNFe><cStat>" + aCStat + "</cStat><xMotivo>x</xMotivo>" +
         aConteudo + "</retNFe>";
}

TEST_F(DFeTest, ADownloadWritesEachNoteFromItsOwnNodeOnly) {
  const std::string outra = "35210258716523000119550000000573671346317841";
  const std::string nfeProc = NFeProc(kChave);
  // The declaration is cut off because XML allows it only at the very start of a document, and
  // here the note sits inside another element.
  const std::string proc =
      "<procNFe schema=\"procNFe_v4.00.xsd\">" + nfeProc.substr(nfeProc.find("?>") + 2) + "</procNFe>";
  // In this form note and protocol are packed apart, each with its own declaration. They are
  // joined through the "%s%s" template, so both declarations have to be dropped or the file would
  // not be well-formed.
  const std::string zip = "<procNFeGrupoZip><NFeZip>" +
                          real->CompressBase64Gz("<?xml version=\"1.0\"?><NFe/>") + "</NFeZip><protNFeZip>" +
                          real->CompressBase64Gz("<?xml version=\"1.0\"?><protNFe/>") +
                          "</protNFeZip></procNFeGrupoZip>";
  struct Caso {
    const char* nome;
    std::string nos;
    std::set<std::string> arquivos;
  };
  // A node yields a file if its status is 140, it holds a note and its key is among those asked
  // for. The status 217 row carries a full note on purpose, to show that the note alone is not
  // enough.
  const Caso casos[] = {
      {"both forms",
       RetNFe(kChave, "140", proc) + RetNFe(outra, "140", zip),
       {"Baixadas/" + kChave + "-NFe.xml", "Baixadas/" + outra + "-NFe.xml"}},
      // A node found without its note takes nothing from the node before.
      {"node without note",
       RetNFe(kChave, "140", proc) + RetNFe(outra, "140", ""),
       {"Baixadas/" + kChave + "-NFe.xml"}},
      {"not found", RetNFe(kChave, "217", proc), {}},
      // The key of the parsed node names the file, and only a key asked for.
      {"key in a comment",
       "<retNFe><!--<chNFe>" + outra + "</chNFe>--><chNFe>" + kChave +
           "</chNFe><cStat>140</cStat><xMotivo>x</xMotivo>" + proc + "</retNFe>",
       {"Baixadas/" + kChave + "-NFe.xml"}},
      {"key not asked for", RetNFe("35210258716523000119550000000573681346317846", "140", proc), {}},
      {"key that is a path", RetNFe("../../../../../../../../../../../../../tmp/x", "140", proc), {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove_all(Dir() + "Baixadas/");
    std::filesystem::create_directories(Dir() + "Baixadas/");
    std::vector<std::string> anunciados;
    // The template has no declaration, the list holds the two keys asked for, and the callback is
    // told of each file written, so its calls must match the files in number.
    ArquivarNotasBaixadas(
        *real, Dir() + "Baixadas/", "<nfeProc>%s%s</nfeProc>",
        "<retDownloadNFe xmlns=\"" + kNs + "\"><cStat>139</cStat>" + c.nos + "</retDownloadNFe>",
        {kChave, outra}, [&](const std::string& f) { anunciados.push_back(f); });
    EXPECT_EQ(Arquivos(), c.arquivos);
    EXPECT_EQ(anunciados.size(), c.arquivos.size());
    for (const std::string& a : c.arquivos)  // one document, one declaration at most
      EXPECT_EQ(ReadFileBytes(Dir() + a).find("<?xml"), std::string::npos) << a;
  }
}

}  // namespace
}  // namespace kro
