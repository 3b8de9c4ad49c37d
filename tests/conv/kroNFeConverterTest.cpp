// The converter facade: its files, its doors and the component's use of it.
#include <gtest/gtest.h>

#include "datasets/kroNFeConverter.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"
#include "nfe/kroNFe.h"

namespace kro {
namespace {

class Facade : public test::TempDirTest {};

// The folder may be given without its final slash and comes back with one; the dictionaries lie in
// its Conversor subfolder, and the flag of GetDicionario selects the export one. Clearing the
// folder must give an empty string, not a lone slash.
TEST_F(Facade, ConverterFilesComeFromTheConversorFolder) {
  TkroNFeConverter c;
  c.SetDiretorioTemplates(test::SourceDir() + "Templates/vm60");
  EXPECT_EQ(c.DiretorioTemplates(), test::SourceDir() + "Templates/vm60/");
  EXPECT_EQ(c.GetDicionario(false), test::SourceDir() + "Templates/vm60/Conversor/NFeDataSets.xml");
  EXPECT_EQ(c.GetDicionario(true), test::SourceDir() + "Templates/vm60/Conversor/NFeDataSets_Exportacao.xml");
  c.SetDiretorioTemplates("");
  EXPECT_EQ(c.DiretorioTemplates(), "");

  // A missing dictionary fails before the input is looked at.
  c.SetDiretorioTemplates(Dir());
  // Both dictionaries share this prefix, so the file name added at each check tells which one the
  // call looked for: a final true leads to the export dictionary, false to the plain one.
  const std::string esperado = "Arquivo de template do conversor não encontrado: " + Dir() + "Conversor/";
  for (TLayoutConvKind k : {TLayoutConvKind::lkTXTDataSet, TLayoutConvKind::lkTXTRec}) {
    const std::string m = test::MessageOf<EkroTemplateNotFoundException>(
        [&] { c.ConvertTextToXml("", "", k, TVersaoEsquema::pl_009, true); });
    EXPECT_EQ(m, esperado + "NFeDataSets_Exportacao.xml");
  }
  EXPECT_EQ(test::MessageOf<EkroTemplateNotFoundException>(
                [&] { c.ConvertXmlToDataSet("<NFe/>", "", TVersaoEsquema::pl_009, false); }),
            esperado + "NFeDataSets.xml");
  // Dir() still holds no dictionary here, so getting the layout message instead of the missing
  // file one shows that the kind is checked before the dictionary is looked up.
  EXPECT_EQ(test::MessageOf<EkroNFEConvertDateException>([&] {
              c.ConvertTextToXml("x", "", static_cast<TLayoutConvKind>(7), TVersaoEsquema::pl_009, false);
            }),
            "Layout de Conversão Inválido.");
}

// Outside text is never taken as a path, and only the file door opens one.
TEST_F(Facade, OnlyTheFileDoorOpensAFile) {
  const std::string rec = ReadFileBytes(test::SharedFile("fixtures/txt/Multinota.txt"));
  WriteFileBytes(Dir() + "lote.txt", rec);
  TkroNFeConverter c;
  c.SetDiretorioTemplates(test::SourceDir() + "Templates/vm50a/");
  // The same bytes go through both doors and must give equal XML. The later search for infNFe
  // keeps two empty results from passing as equal.
  const std::string doArquivo =
      c.ConvertToXml(Dir() + "lote.txt", "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_008i2, false);
  EXPECT_EQ(doArquivo,
            c.ConvertTextToXml(rec, "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_008i2, false));
  EXPECT_NE(doArquivo.find("<infNFe"), std::string::npos);
  // The path as text is a REC line of group "/TMP/...": nothing to store in it.
  const std::string m = test::MessageOf<EkroNFeCheckTXT>([&] {
    c.ConvertTextToXml(Dir() + "lote.txt|x|", "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_008i2, false);
  });
  EXPECT_NE(m.find("Linha 1"), std::string::npos) << m;
  EXPECT_THROW(c.ConvertToXml(Dir() + "nao-existe.txt", "", TLayoutConvKind::lkTXTRec,
                              TVersaoEsquema::pl_008i2, false),
               EkroFileNotFoundException);
}

TEST_F(Facade, ComponentReadsANoteAndTheDatasetsOutliveTheConverter) {
  // Declared outside the block so that it is still alive after nfe is destroyed at the closing
  // brace; the checks below then read datasets whose component no longer exists.
  std::unique_ptr<TkroNFeDataSets> ds;
  {
    TkroNFe nfe;
    nfe.SetDiretorioTemplates(test::SourceDir() + "Templates/");
    ds = nfe.ConverteArquivoXmlParaDataSet(
        test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml"),
        TVersaoEsquema::pl_009);
  }
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  EXPECT_EQ(ds->Campo("nNF_B08")->AsString(), "1687");
  EXPECT_EQ(test::ValidarNFe(ds->LoteNFe()[0], TVersaoEsquema::pl_009), "");
}

TEST_F(Facade, ComponentConvertsABatchTextAndFile) {
  TkroNFe nfe;
  // The component takes the parent folder, without the version subfolder the facade is given in
  // the tests above.
  nfe.SetDiretorioTemplates(test::SourceDir() + "Templates/");
  // The sample's card fields are outside the schema: the host keeps going.
  nfe.GetConversor()->SetIgnorarErrosRec(true);
  const std::string texto = ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt"));
  const std::string lote =
      nfe.ConverterTextoLoteParaXml(texto, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false);
  EXPECT_EQ(nfe.GetNumNotas(lote), 1);
  WriteFileBytes(Dir() + "lote.txt", texto);
  EXPECT_EQ(
      nfe.ConverterLoteParaXml(Dir() + "lote.txt", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false),
      lote);
}

}  // namespace
}  // namespace kro
