// The access key door, the notes of a batch text, the version of the batch
// template, the schema package check, the batch conversion door and the
// obsolete operations.
#include <gtest/gtest.h>

#include "foundation/kroNFeUtils.h"
#include "kroNFeFakes.h"
#include "datasets/kroNFeDataSets.h"

namespace kro {
namespace {

// Keeps what the component hands it.
class ConversorGravador : public TkroNFeConverter {
 public:
  std::string DiretorioTemplates() const override { return pasta; }
  void SetDiretorioTemplates(const std::string& v) override { pasta = v; }
  std::string ConvertToXml(const std::string& aArqTxt, const std::string& aVersao, TLayoutConvKind,
                           TVersaoEsquema aVersaoEsquema, bool aExportacao) override {
    // The entry is stored before the failure below is raised, so a call that throws still leaves
    // its trace. For example "lote.txt|4.00|<number>|exp" holds the text file, the layout version,
    // the package as its enum number and the export flag.
    chamadas.push_back(aArqTxt + "|" + aVersao + "|" + std::to_string(static_cast<int>(aVersaoEsquema)) +
                       "|" + (aExportacao ? "exp" : "-"));
    // Leave falha empty for a call that succeeds; a text in it becomes the message of the
    // exception.
    if (!falha.empty()) throw EkroNFeConversaoXMLException(falha, "");
    return "<xml/>";
  }
  std::unique_ptr<TkroNFeDataSets> ConvertXmlToDataSet(const std::string& aXML, const std::string&,
                                                       TVersaoEsquema aVersaoEsquema, bool) override {
    // Here the package is stored by name, such as "pl_009", not by number as in ConvertToXml, so
    // expected values of the two doors are written differently.
    chamadas.push_back(aXML + "|" + VersaoEsquemaToStr(aVersaoEsquema));
    if (!falha.empty()) throw EkroConvXmlException(falha, "");
    return std::make_unique<TkroNFeDataSets>();
  }
  std::string pasta, falha;
  std::vector<std::string> chamadas;
};

class ChaveLoteTest : public test::NFeTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the factory assigned below stands whatever the base puts
    // there.
    NFeTest::SetUp();
    NFeFactories().Conversor = [this] {
      auto c = std::make_unique<ConversorGravador>();
      // The raw pointer is taken before ownership passes to the caller of the factory. The tests
      // use it to look inside the converter.
      conv = c.get();
      return c;
    };
  }
  // Borrowed, not owned: null until the component first asks for a converter, and dangling once
  // the component that holds the converter is gone.
  ConversorGravador* conv = nullptr;
};

// The same inputs go through the component and through the free function CalculaChave. With the
// default manual the emission type "3" is placed before an eight-digit code; with vm30 it is
// dropped and the code has nine digits, so both layouts have the same length.
TEST_F(ChaveLoteTest, TheKeyLeavesTheEmissionTypeOutForTheOldManuals) {
  TkroNFe nfe;
  const char* dt = "2024-01-15";
  std::string nova = nfe.CalculaChaveNFe(dt, "35", "12345678000195", "55", "1", "10", "12345678", "3");
  EXPECT_EQ(nova, CalculaChave(dt, "35", "12345678000195", "55", "1", "10", "3", "12345678"));
  // State 2, year and month 4, CNPJ 14, model 2, series 3 and number 9 make 34 digits, so the
  // emission type sits at offset 34.
  EXPECT_EQ(nova.substr(34, 1), "3");
  nfe.SetVersaoManual(TVersaoManual::vm30);
  std::string antiga = nfe.CalculaChaveNFe(dt, "35", "12345678000195", "55", "1", "10", "123456789", "3");
  EXPECT_EQ(antiga, CalculaChave(dt, "35", "12345678000195", "55", "1", "10", "123456789"));
  EXPECT_NE(antiga, nova);

  nfe.SetDiretorioLog(Dir() + "Log");
  nfe.SetVersaoManual(TVersaoManual::vm60);
  // The two calls above may have reported as well; clearing leaves just the events of the refused
  // call.
  telemetria.events.clear();
  // The date is written day first with slashes, unlike the ISO date used above, and the CNPJ has a
  // single digit.
  EXPECT_THROW(nfe.CalculaChaveNFe("15/01/2024", "35", "1", "55", "1", "10", "1", "1"), EkroNFeCheckParams);
  // The operation reports its start and then its failure. The second entry ends in "NFE" where the
  // first ends in "NFe", and the comparison is exact.
  EXPECT_EQ(telemetria.events,
            (std::vector<std::string>{"CalculaChaveNFe", "CalculaChaveNFE.EkroNFeCheckParams"}));
}

TEST_F(ChaveLoteTest, NotesOfABatchText) {
  TkroNFe nfe;
  // The first note also carries infNFeSupl, whose name starts with the same letters as infNFe.
  // Counting by the bare prefix "<infNFe" would give 3 instead of 2.
  const std::string lote =
      "<enviNFe><NFe><infNFe Id=\"NFe1\"><a/></infNFe><infNFeSupl><q/></infNFeSupl></NFe>"
      "<NFe><infNFe Id=\"NFe2\"><b/></infNFe></NFe></enviNFe>";
  EXPECT_EQ(nfe.GetNumNotas(lote), 2);
  // Indexes start at zero, and a note is just its infNFe element: the NFe wrapper and the
  // supplement are left out.
  EXPECT_EQ(nfe.GetNota(0, lote), "<infNFe Id=\"NFe1\"><a/></infNFe>");
  EXPECT_EQ(nfe.GetNota(1, lote), "<infNFe Id=\"NFe2\"><b/></infNFe>");
  // An index past the last note gives an empty string, not an exception.
  EXPECT_EQ(nfe.GetNota(2, lote), "");
  // A note without infNFe inside does not count.
  EXPECT_EQ(nfe.GetNumNotas("<NFe/>"), 0);
}

TEST_F(ChaveLoteTest, VersionOfTheBatchTemplate) {
  TkroNFe nfe;
  // For vm60 and vm50a the version comes back although no template folder has been written yet.
  EXPECT_EQ(nfe.GetVersaoNota(), "4.00");
  nfe.SetVersaoManual(TVersaoManual::vm50a);
  EXPECT_EQ(nfe.GetVersaoNota(), "3.10");
  // The older manuals read the template folder.
  nfe.SetVersaoManual(TVersaoManual::vm40);
  // The state is a level of the template path, after the manual version: Templates/vm40/SP.
  nfe.SetUF("SP");
  nfe.SetDiretorioTemplates(Dir() + "Templates");
  ForceDirectories(Dir() + "Templates/vm40/SP");
  WriteFileBytes(Dir() + "Templates/vm40/SP/pedido_enviarnota.xml",
                 "<enviNFe versao=\"2.00\">%s%s%s</enviNFe>");
  EXPECT_EQ(nfe.GetVersaoNota(), "2.00");
  // The same file is overwritten and the next call sees it, so the version is read from disk again
  // on each call.
  WriteFileBytes(Dir() + "Templates/vm40/SP/pedido_enviarnota.xml", "<enviNFe>%s%s%s</enviNFe>");
  try {
    nfe.GetVersaoNota();
    FAIL();
  } catch (const EkroNFeException& e) {
    EXPECT_EQ(e.Message(), "Não foi encontrado o atributo \"versao\" no template: pedido_enviarnota.xml");
  }
}

// The check ignores case, as "PL_009" passes where the message writes "pl_009". The list in the
// message is not the full set of accepted packages: vm50 takes pl_006t and pl_006u without naming
// them. For vm202a an arbitrary name passes.
TEST_F(ChaveLoteTest, SchemaPackageAgainstTheManualVersion) {
  struct Caso {
    TVersaoManual versao;
    const char* pacote;
    // Compared letter for letter, so the separators matter: vm50a joins its list with bare commas,
    // while vm50, vm40 and vm30 use a comma and a blank.
    const char* lista;  // nullptr: accepted
  } casos[] = {
      {TVersaoManual::vm60, "PL_009", nullptr},
      {TVersaoManual::vm60, "pl_008i2", "pl_009"},
      {TVersaoManual::vm50, "pl_006t", nullptr},
      {TVersaoManual::vm50, "pl_006u", nullptr},
      {TVersaoManual::vm50, "pl_008a", "pl_006m, pl_006n, pl_006p, pl_006q, pl_006r, pl_006s, pl_006v"},
      {TVersaoManual::vm50a, "pl_008i1", nullptr},
      {TVersaoManual::vm50a, "pl_009",
       "pl_008a,pl_008b,pl_008c,pl_008d,pl_008e,pl_008f,pl_008g,pl_008h,pl_008i,pl_008i1,pl_008i2"},
      {TVersaoManual::vm40, "pl_006j", nullptr},
      {TVersaoManual::vm40, "pl_006m", "pl_006e, pl_006f, pl_006g, pl_006i, pl_006j"},
      {TVersaoManual::vm30, "pl_005e", "pl_005a, pl_005b, pl_005c, pl_005d, pl_005f"},
      {TVersaoManual::vm202a, "qualquer", nullptr},
  };
  TkroNFe nfe;
  for (const auto& c : casos) {
    nfe.SetVersaoManual(c.versao);
    // Names the package in a failure report, since all cases share the same assertion lines.
    SCOPED_TRACE(c.pacote);
    if (!c.lista) {
      EXPECT_NO_THROW(nfe.ChecarVersaoEsquema(c.pacote));
      continue;
    }
    try {
      nfe.ChecarVersaoEsquema(c.pacote);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE();
    } catch (const EkroNFeVersaoEsquemaException& e) {
      EXPECT_EQ(e.Message(),
                std::string("Versão esquema não condiz com a versão manual definida, utilize ( ") + c.lista +
                    " ).");
    }
  }
}

TEST_F(ChaveLoteTest, BatchConversionGoesThroughTheConverter) {
  TkroNFe nfe;
  nfe.SetDiretorioLog(Dir() + "Log");
  nfe.SetDiretorioTemplates(Dir() + "Templates/");
  EXPECT_EQ(nfe.ConverterLoteParaXml("lote.txt", TLayoutConvKind::lkTXTDic, TVersaoEsquema::pl_009, true),
            "<xml/>");
  EXPECT_EQ(conv->chamadas,
            std::vector<std::string>{"lote.txt|4.00|" +
                                     std::to_string(static_cast<int>(TVersaoEsquema::pl_009)) + "|exp"});
  // The folder was set without a version; the converter receives it with the one of the current
  // manual added.
  EXPECT_EQ(conv->pasta, Dir() + "Templates/vm60/");

  conv->chamadas.clear();
  // Package pl_008i2 does not go with vm60. The package check comes before the conversion, which
  // is why the converter must have recorded nothing.
  EXPECT_THROW(
      nfe.ConverterLoteParaXml("lote.txt", TLayoutConvKind::lkTXTDic, TVersaoEsquema::pl_008i2, false),
      EkroNFeVersaoEsquemaException);
  EXPECT_TRUE(conv->chamadas.empty());
  conv->falha = "linha 3 inválida";
  telemetria.events.clear();
  // The converter's own exception type reaches the caller unchanged, and the operation reports it
  // after its start.
  EXPECT_THROW(nfe.ConverterLoteParaXml("lote.txt", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false),
               EkroNFeConversaoXMLException);
  EXPECT_EQ(telemetria.events,
            (std::vector<std::string>{"ConverterLoteParaXml",
                                      "ConverterLoteParaXml.EkroNFeConversaoXMLException"}));
}

// pl_006s lets the version attribute decide: 4.00 gives pl_009 and 3.10 gives pl_008i2, while an
// XML without the attribute keeps pl_006s. A different package, such as pl_008a, is passed on even
// when the XML says 4.00.
TEST_F(ChaveLoteTest, XmlToDatasetTakesThePackageFromTheXmlOnlyForPl006s) {
  TkroNFe nfe;
  // The attribute is in capitals here to pin that its name is found regardless of case.
  const std::string v4 = "<NFe><infNFe Id=\"NFe1\" VERSAO=\"4.00\"/></NFe>";
  const std::string v3 = "<NFe><infNFe Id=\"NFe1\" versao=\"3.10\"/></NFe>";
  EXPECT_NE(nfe.ConverteXmlParaDataSet(v4, TVersaoEsquema::pl_006s), nullptr);
  nfe.ConverteXmlParaDataSet(v3, TVersaoEsquema::pl_006s);
  nfe.ConverteXmlParaDataSet("<NFe/>", TVersaoEsquema::pl_006s);
  nfe.ConverteXmlParaDataSet(v4, TVersaoEsquema::pl_008a);
  WriteFileBytes(Dir() + "nota.xml", v3);
  // The file door hands the converter the contents of the file, not its path.
  nfe.ConverteArquivoXmlParaDataSet(Dir() + "nota.xml", TVersaoEsquema::pl_006s);
  // All five calls land in one list, so the component keeps one converter between calls.
  EXPECT_EQ(conv->chamadas, (std::vector<std::string>{v4 + "|pl_009", v3 + "|pl_008i2", "<NFe/>|pl_006s",
                                                      v4 + "|pl_008a", v3 + "|pl_008i2"}));
  EXPECT_EQ(conv->pasta, nfe.DiretorioTemplates());

  // The text door never opens a file: a path is taken as the XML itself.
  conv->falha = "XML mal formado";
  try {
    nfe.ConverteXmlParaDataSet(Dir() + "nao-existe.xml", TVersaoEsquema::pl_009);
    FAIL();
  } catch (const EkroNFeDataSetException& e) {
    EXPECT_STREQ(e.ClassName(), "EkroNFeDataSetException");
    EXPECT_EQ(e.Message(),
              "Ocorreu um erro durante a conversão do XML com a seguinte mensagem: XML mal formado");
  }
  EXPECT_EQ(conv->chamadas.back(), Dir() + "nao-existe.xml|pl_009");
  // This path does exist, and still the converter gets the path text. It throws because falha is
  // still set.
  EXPECT_THROW(nfe.ConverteXmlParaDataSet(Dir() + "nota.xml", TVersaoEsquema::pl_009), EkroNFeDataSetException);
  EXPECT_EQ(conv->chamadas.back(), Dir() + "nota.xml|pl_009");
}

TEST_F(ChaveLoteTest, ConfigurationCheckOfTheRecipientFolderAndTheBatchLimit) {
  TkroNFe nfe;
  nfe.SetUF("SP");
  nfe.SetCNPJ("12345678000195");
  nfe.SetDiretorioLog(Dir() + "Log/");
  WriteFileBytes(Dir() + "hom.ini", "[SP]\n");
  nfe.SetArquivoServidoresHom(Dir() + "hom.ini");
  nfe.SetDiretorioXmlDestinatario(Dir() + "Destino/");
  EXPECT_NO_THROW(nfe.CheckConfig());
  // The check creates the recipient folder when it is missing.
  EXPECT_TRUE(DirectoryExists(Dir() + "Destino"));
  nfe.SetMaxSizeLoteEnvio(0);
  try {
    nfe.CheckConfig();
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "O tamanho máximo para o lote está com valor menor que um.");
  }
  // A valid limit is put back so that the next refusal can come from the folder alone.
  nfe.SetMaxSizeLoteEnvio(500);
  // A plain file stands where a parent folder would be needed, so "arquivo/sub/" cannot be
  // created.
  WriteFileBytes(Dir() + "arquivo", "");
  nfe.SetDiretorioXmlDestinatario(Dir() + "arquivo/sub/");
  EXPECT_THROW(nfe.CheckConfig(), EkroNFeCheckParams);
}

// Each obsolete method reports its start and its failure, then throws. The message names a
// replacement when there is one, as for CancelarNF, and otherwise ends after "obsoleto".
TEST_F(ChaveLoteTest, ObsoleteOperationsOnlyRefuse) {
  TkroNFe nfe;
  nfe.SetDiretorioLog(Dir() + "Log");
  try {
    nfe.CancelarNF("1", "2", "justificativa longa");
    FAIL();
  } catch (const EkroNFeDeprecatedException& e) {
    EXPECT_EQ(e.Message(), "O método CancelarNF está obsoleto. Utilize: CancelarNFeEvento");
  }
  try {
    nfe.GerarNotasAleatorias(3, "12345678000195");
    FAIL();
  } catch (const EkroNFeDeprecatedException& e) {
    EXPECT_EQ(e.Message(), "O método GerarNotasAleatorias está obsoleto.");
  }
  EXPECT_EQ(
      telemetria.events,
      (std::vector<std::string>{"CancelarNF", "CancelarNF.EkroNFeDeprecatedException", "GerarNotasAleatorias",
                                "GerarNotasAleatorias.EkroNFeDeprecatedException"}));
  EXPECT_EQ(vexa, nullptr);  // nothing reached the services object
}

}  // namespace
}  // namespace kro
