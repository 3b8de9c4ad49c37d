// The value families of the typed model and every code table: the text each
// value becomes in its field.
#include <functional>
#include <iterator>
#include <sstream>

#include "foundation/kroNFeException.h"
#include "kroNFeTipadoTestSupport.h"

namespace kro::test {
namespace {

// The two integers are the fewest and the most decimal places. The value is rounded to the most,
// then trailing zeros are dropped until the fewest is reached.
TEST(ValoresTipado, DecimalsTakeTheirPlacesAndRound) {
  struct Caso {
    double valor;
    int a, b;
    const char* texto;
  };
  // With 2 to 4 places, 40 becomes "40.00" and 33.3333 keeps all four; with 0 to 4, 1.23456 rounds
  // to "1.2346" and 12345 gets no point at all. When everything rounds away, as with 1e-5 in four
  // places, the result is a plain "0".
  const Caso casos[] = {
      {5, 2, 2, "5.00"},
      {12, 2, 2, "12.00"},
      {1.5, 2, 2, "1.50"},
      {2.347, 2, 2, "2.35"},
      {0, 2, 2, "0.00"},
      {-1.5, 2, 2, "-1.50"},
      {12345, 0, 4, "12345"},
      {1.23456, 0, 4, "1.2346"},
      {0.5, 0, 4, "0.5"},
      {1.5, 3, 3, "1.500"},
      {3.14159265358979, 0, 10, "3.1415926536"},
      {1.5, 10, 10, "1.5000000000"},
      {40, 2, 4, "40.00"},
      {33.3333, 2, 4, "33.3333"},
      // Texts the shortest form would give with an exponent.
      {1e-5, 0, 4, "0"},
      {1e-5, 2, 10, "0.00001"},
      {1e20, 2, 2, "100000000000000000000.00"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(FormatarDecimal(c.valor, c.a, c.b), c.texto) << c.valor << " " << c.a << ".." << c.b;
}

// Starts from decimal strings, so that halves are exact and the direction of rounding can be
// tested. The same halves given as doubles could already lie slightly above or below.
TEST(ValoresTipado, FixedPointValuesAreExactAndHalvesRoundAwayFromZero) {
  struct Caso {
    const char* valor;
    int a, b;
    const char* texto;
  };
  // Rounding is done in one step: 2.3449 gives "2.34", whereas going through 2.345 first would
  // give "2.35". Halves move away from zero on both sides, and 99.995 carries into a new digit as
  // "100.00".
  const Caso casos[] = {
      {"2.345", 2, 2, "2.35"},       {"-2.345", 2, 2, "-2.35"}, {"2.3449", 2, 2, "2.34"},
      {"2", 10, 10, "2.0000000000"}, {"1.5", 0, 4, "1.5"},      {"2", 0, 4, "2"},
      {"0.0001", 2, 4, "0.0001"},    {"0", 3, 3, "0.000"},      {"-0.005", 2, 2, "-0.01"},
      {"99.995", 2, 2, "100.00"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(FormatarDecimal(Currency::FromString(c.valor), c.a, c.b), c.texto) << c.valor;
  // The double sum is a little more than 0.3; converting to Currency rounds to four places, so the
  // excess disappears and the two are equal.
  EXPECT_EQ(Currency(0.1 + 0.2), Currency::FromString("0.3"));
  EXPECT_EQ(Currency(12), Currency::FromString("12"));
  // Refused are an empty text, a comma as the decimal sign, a fifth decimal place, letters, and a
  // point with no digit after it. Nothing is rounded or cut to make a text fit.
  for (const char* ruim : {"", "1,5", "1.23456", "abc", "1."})
    EXPECT_THROW(Currency::FromString(ruim), EConvertError) << ruim;
}

TEST(ValoresTipado, IntegersAndCodesWithTheirDigits) {
  // The second argument is a least width, not a limit: 1234 is padded to eight digits, but the
  // nine digits of the next value are all kept.
  EXPECT_EQ(FormatarInteiro(1234, 8), "00001234");
  EXPECT_EQ(FormatarInteiro(123456789, 8), "123456789");
  EXPECT_EQ(FormatarInteiro(-5), "-5");
  EXPECT_EQ(FormatarInteiro(0), "0");
  EXPECT_EQ(ContarCasasDecimais("12.345"), 3);
  EXPECT_EQ(ContarCasasDecimais("12"), 0);
}

// Only the shape is checked: a sign, two digits, a colon, two digits. The range is not, which is
// why "+99:99" passes, while a missing sign or a single trailing blank is enough to fail.
TEST(ValoresTipado, TheOffsetCheck) {
  for (const char* bom : {"-03:00", "+01:00", "+99:99", "-00:00"}) EXPECT_TRUE(FusoHorarioValido(bom)) << bom;
  for (const char* ruim : {"", "-3:00", "-0300", "03:00", "-03:00 ", "*03:00", "-03-00", "-0a:00"})
    EXPECT_FALSE(FusoHorarioValido(ruim)) << ruim;
}

// ---- through the setters, into a note ----------------------------------------------------

using ValoresNaNota = TipadoTest;

// Runs one or more setters of each family and reads back the text. The same kind of number can
// have different places by field: 2 is "2" in qCom but "2.0000000000" in qtde.
TEST_F(ValoresNaNota, EachFamilyWritesItsText) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  TDetCollectionItem& item = nfe.Det().New();
  struct Caso {
    std::function<void()> definir;
    const char* campo;
    const char* texto;
  };
  // An afternoon time, so that a date-only field shows that the time is dropped and a date-time
  // field that it is kept.
  const TDateTime tarde = TDateTime::Encode(2024, 3, 5, 14, 30, 0);
  // The lambdas capture by reference and run only in the loop below. Their order matters: the
  // entries using Items(0) of fordia and Vol need the entry with New before them, and the empty
  // natOp comes after "Venda" to show that an empty text clears the field.
  const Caso casos[] = {
      {[&] { nfe.Ide().SetnatOp("Venda"); }, "natOp_B04", "Venda"},
      {[&] { nfe.Ide().SetnatOp(""); }, "natOp_B04", ""},
      {[&] { nfe.Ide().SetnNF(1687); }, "nNF_B08", "1687"},
      {[&] { nfe.Ide().SetdhEmi(tarde); }, "dhEmi_B09", "2024-03-05T14:30:00-03:00"},
      {[&] { nfe.Avulsa().SetdEmi(tarde); }, "dEmi_D09", "2024-03-05"},
      {[&] { nfe.Avulsa().SetvDAR(150); }, "vDAR_D10", "150.00"},
      {[&] { item.Prod().SetqCom(2); }, "qCom_I10", "2"},
      {[&] { item.Prod().SetqCom(1.5); }, "qCom_I10", "1.5"},
      {[&] { item.Prod().SetvProd(10); }, "vProd_I11", "10.00"},
      {[&] { item.Prod().SetvUnCom(3.14159265358979); }, "vUnCom_I10a", "3.1415926536"},
      {[&] { item.Imposto().IPI().SetqUnid(2); }, "qUnid_O11", "2"},
      {[&] { item.Imposto().IPI().SetvIPI(2.347); }, "vIPI_O14", "2.35"},
      {[&] { item.Imposto().ICMSUFDest().SetpICMSInter(4.5); }, "pICMSInter_NA09", "4.50"},
      {[&] { item.Imposto().ICMSUFDest().SetpICMSInterPart(33.3333); }, "pICMSInterPart_NA11", "33.3333"},
      {[&] { item.Imposto().II().SetvBc(100); }, "vBC_P02", "100.00"},
      {[&] { nfe.Total().ISSQNtot().SetdCompet(tarde); }, "dCompet_W22a", "2024-03-05"},
      {[&] { nfe.Total().ICMSTot().SetvNF(150); }, "vNF_W16", "150.00"},
      {[&] { nfe.cana().SetqTotMes(1.5); }, "qTotMes_ZC07", "1.5000000000"},
      {[&] { nfe.cana().fordia().New().Setqtde(2); }, "qtde_ZC06", "2.0000000000"},
      {[&] { nfe.cana().fordia().Items(0).Setdia(31); }, "dia_ZC05", "31"},
      {[&] { nfe.Cobr().Dup().New().SetdVenc(TDateTime::Encode(2024, 12, 31, 23, 59)); }, "dVenc_Y09",
       "2024-12-31"},
      {[&] { nfe.pag().SetvTroco(5); }, "vTroco_YA09", "5.00"},
      {[&] { nfe.Transp().Vol().New().SetpesoL(1.5); }, "pesoL_X31", "1.500"},
      {[&] { nfe.Transp().Vol().Items(0).SetpesoB(12); }, "pesoB_X32", "12.000"},
      {[&] { nfe.Transp().Vol().Items(0).SetpesoL(0); }, "pesoL_X31", "0.000"},
      {[&] { nfe.Emit().SetCNPJCPF(""); }, "CNPJ_C02", ""},
  };
  for (const Caso& c : casos) {
    c.definir();
    EXPECT_EQ(Campo(c.campo), c.texto) << c.campo;
  }
}

// The offset belongs to the thread, not to the root or the note. A program with several roots on
// one thread writes every date with the offset set last.
TEST_F(ValoresNaNota, DateTimesEndInTheOffsetOfTheThread) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TIde& ide = nota.NFe().Ide();
  const TDateTime t = TDateTime::Encode(2024, 3, 5, 14, 30, 0);
  // Another root on the same thread: its offset is the one in force.
  TkroNFeDataSetsTipado segunda;
  segunda.SetFusoHorario("+01:00");
  // This object belongs to a note of raiz, yet the text ends in the +01:00 that was set on
  // segunda.
  ide.SetdhEmi(t);
  EXPECT_EQ(Campo("dhEmi_B09"), "2024-03-05T14:30:00+01:00");

  // The setter accepts and stores a malformed offset without complaint. It is checked only when a
  // date is written, which is where the exception comes from.
  raiz.SetFusoHorario("-0300");
  EXPECT_EQ(raiz.FusoHorario(), "-0300");
  // Differs from the earlier date, so the checks after the failure can tell which of the two each
  // side kept.
  const TDateTime depois = TDateTime::Encode(2025, 1, 2, 3, 4, 5);
  try {
    ide.SetdhEmi(depois);
    ADD_FAILURE() << "no exception";
  } catch (const EkroNFeEventosFusoHorarioInvalidException& e) {
    EXPECT_EQ(e.Message(),
              "Fuso Horário inválido. Configure o fuso na propriedade FusoHorario com o formato -HH:MM");
  }
  // The setter stores the value before it builds the text. After the exception the getter
  // therefore gives the new date, while the field still has the old one.
  EXPECT_EQ(ide.dhEmi(), depois);
  EXPECT_EQ(Campo("dhEmi_B09"), "2024-03-05T14:30:00+01:00");
}

// ---- code tables ----------------------------------------------------------------------------

// Expected codes in the order of the enumeration: "-" the empty text, "!" a
// code layout 4.00 does not know, refused.
template <class E, class O>
void Codigos(NotaFiscal& nota, O& objeto, void (O::*set)(E), const char* campo,
             const std::string& esperados) {
  // Names the field in each failure, since this helper runs for dozens of fields.
  SCOPED_TRACE(campo);
  std::istringstream in(esperados);
  std::vector<std::string> codigos{std::istream_iterator<std::string>(in), {}};
  // The list of codes must be as long as the table, so a member added to the table without an
  // expected code stops this field's check at once.
  ASSERT_EQ(codigos.size(), CodigosDe(E{}).size());
  for (std::size_t i = 0; i < codigos.size(); ++i) {
    // The position in the list is taken as the member's numeric value, so the enumeration has to
    // run from 0 without gaps and the codes must follow its order.
    const E membro = static_cast<E>(i);
    // Read before the setter runs, so that a refused member can be shown to leave the field as it
    // was.
    const std::string antes = nota.DataSets().Campo(campo)->AsString();
    if (codigos[i] == "!") {
      EXPECT_THROW((objeto.*set)(membro), EkroNFeCheckParams) << i;
      EXPECT_EQ(nota.DataSets().Campo(campo)->AsString(), antes);
      continue;
    }
    // The list is split on blanks and can't hold an empty word, so "-" stands for the empty text.
    const std::string texto = codigos[i] == "-" ? "" : codigos[i];
    (objeto.*set)(membro);
    EXPECT_EQ(nota.DataSets().Campo(campo)->AsString(), texto) << i;
    // Goes from code to member and back, and compares the codes rather than the members. Several
    // members may share a code, and DoCodigo returns the first of them, which need not be the one
    // just set.
    EXPECT_EQ(EnumeradoParaCodigo(DoCodigo<E>(texto)), texto) << i;
  }
}

using CodigosTipado = TipadoTest;

// Each call walks through a whole enumeration on one object. Lists get a single New, whose item
// then takes all the writes.
TEST_F(CodigosTipado, EveryMemberWritesItsCodeAndTheCodeGivesItBack) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  TIde& ide = nfe.Ide();
  Codigos(nota, ide, &TIde::SettpNF, "tpNF_B11", "0 1");
  Codigos(nota, ide, &TIde::SetidDest, "idDest_B11a", "1 2 3");
  Codigos(nota, ide, &TIde::SettpImp, "tpImp_B21", "0 1 2 3 4 5");
  Codigos(nota, ide, &TIde::SettpEmis, "tpEmis_B22", "1 2 3 4 5 6 7 ! 9");
  Codigos(nota, ide, &TIde::SettpAmb, "tpAmb_B24", "1 2");
  Codigos(nota, ide, &TIde::SetfinNFe, "finNFe_B25", "1 2 3 4");
  Codigos(nota, ide, &TIde::SetindFinal, "indFinal_B25a", "0 1");
  Codigos(nota, ide, &TIde::SetindPres, "indPres_B25b", "0 1 2 3 4 5 9");
  Codigos(nota, ide, &TIde::SetprocEmi, "procEmi_B26", "0 1 2 3");
  TRefECF& ecf = ide.NFref().New().RefECF();
  Codigos(nota, ecf, &TRefECF::Setmodelo, "mod_BA21", "- 2B 2C 2D");
  Codigos(nota, nfe.Emit(), &TEmit::SetCRT, "CRT_C21", "1 2 3");
  Codigos(nota, nfe.Dest(), &TDest::SetindIEDest, "indIEDest_E16a", "1 2 9");

  TDetCollectionItem& item = nfe.Det().New();
  TProd& prod = item.Prod();
  // The codes follow the order of the members, not their numeric order: here the first member
  // writes "1" and the second "0".
  Codigos(nota, prod, &TProd::SetIndTot, "indTot_I17b", "1 0");
  Codigos(nota, prod, &TProd::SetindEscala, "indEscala_I05d", "S N -");
  Codigos(nota, prod.veicProd(), &TveicProd::SettpOP, "tpOp_J02", "1 2 3 0");
  Codigos(nota, prod.veicProd(), &TveicProd::SetcondVeic, "condVeic_J22", "1 2 3");
  TDICollectionItem& di = prod.DI().New();
  Codigos(nota, di, &TDICollectionItem::SettpViaTransp, "tpViaTransp_I23a", "1 2 3 4 5 6 7 8 9 10 11 12");
  Codigos(nota, di, &TDICollectionItem::SettpIntermedio, "tpIntermedio_I23c", "1 2 3");
  Codigos(nota, prod.arma().New(), &TarmaCollectionItem::SettpArma, "tpArma_L02", "0 1");

  TICMS& icms = item.Imposto().ICMS();
  Codigos(nota, icms, &TICMS::Setorig, "orig_N11", "0 1 2 3 4 5 6 7 8");
  // Not a one-to-one table: 10, 41 and 60 each belong to two members and 90 to three, two members
  // write an empty text, and three are refused.
  Codigos(nota, icms, &TICMS::SetCST, "CST_N12", "00 10 20 30 40 41 ! 50 51 60 70 ! ! 90 10 90 41 - 90 - 60");
  Codigos(nota, icms, &TICMS::SetCSOSN, "CSOSN_N12a", "- 101 102 103 201 202 203 300 400 500 900");
  Codigos(nota, icms, &TICMS::SetmodBC, "modBC_N13", "0 1 2 3 -");
  Codigos(nota, icms, &TICMS::SetmodBCST, "modBCST_N18", "0 1 2 3 4 5");
  Codigos(nota, icms, &TICMS::SetmotDesICMS, "motDesICMS_N28", "1 ! 3 4 5 6 7 8 9 10 11 12 16 90");
  Codigos(nota, item.Imposto().IPI(), &TIPI::SetCST, "CST_O09", "00 49 50 99 01 02 03 04 05 51 52 53 54 55");
  // PIS and COFINS use the same codes in the same order, so one list checks both.
  const char* kCstPisCofins =
      "01 02 03 04 05 06 07 08 09 49 50 51 52 53 54 55 56 60 61 62 63 64 65 66 67 70 71 72 73 74 75 98 99";
  Codigos(nota, item.Imposto().PIS(), &TPIS::SetCST, "CST_Q06", kCstPisCofins);
  Codigos(nota, item.Imposto().COFINS(), &TCOFINS::SetCST, "CST_S06", kCstPisCofins);
  Codigos(nota, item.Imposto().ISSQN(), &TISSQN::SetindISS, "indISS_U12", "1 2 3 4 5 6 7");
  Codigos(nota, item.Imposto().ISSQN(), &TISSQN::SetindIncentivo, "indIncentivo_U17", "1 2");

  Codigos(nota, nfe.Total().ISSQNtot(), &TISSQNtot::SetcRegTrib, "cRegTrib_W22g", "1 2 3 4 5 6 -");
  Codigos(nota, nfe.Transp(), &TTransp::SetmodFrete, "modFrete_X02", "0 1 2 3 4 9");
  TpagCollectionItem& pag = nfe.pag().New();
  Codigos(nota, pag, &TpagCollectionItem::SettPag, "tPag_YA02", "01 02 03 04 05 10 11 12 13 14 15 90 99");
  Codigos(nota, pag, &TpagCollectionItem::SettpIntegra, "tpIntegra_YA04a", "- 1 2");
  Codigos(nota, pag, &TpagCollectionItem::SettBand, "tBand_YA06", "01 02 03 04 05 06 07 08 09 99");
  Codigos(nota, pag, &TpagCollectionItem::SetindPag, "indPag_YA01b", "0 1 ! -");
  Codigos(nota, nfe.InfAdic().procRef().New(), &TprocRefCollectionItem::SetindProc, "indProc_Z12",
          "0 1 2 3 9");
}

TEST_F(CodigosTipado, ARefusedCodeSaysWhyAndKeepsTheValue) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TIde& ide = nota.NFe().Ide();
  // Puts a valid code in the field first, so that there is something to keep when the next member
  // is refused.
  ide.SettpEmis(TTipoEmissao::teNormal);
  try {
    ide.SettpEmis(TTipoEmissao::teSVCSP);
    ADD_FAILURE() << "no exception";
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "Código 8 de TTipoEmissao não existe no leiaute 4.00 (campo tpEmis_B22).");
  }
  // As with the dates, the object takes the value before the text is made: the getter returns the
  // refused member while the field still says "1". Catching the exception does not bring the old
  // member back.
  EXPECT_EQ(ide.tpEmis(), TTipoEmissao::teSVCSP);
  EXPECT_EQ(Campo("tpEmis_B22"), "1");
}

// Corrected codes are ones the note is saved with: a Simples Nacional item
// whose CST member is cstICMSSN and an item without CSOSN.
TEST_F(CodigosTipado, CorrectedCodesSave) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  Preencher(nota.DataSets(), NotaBase(TVersaoEsquema::pl_009));
  // The reference to the first item's tax group is used before the second item is opened. Later
  // its writes would land in the second item's record.
  TICMS& sn = nota.NFe().Det().New().Imposto().ICMS();
  Preencher(nota.DataSets(), ItemBase(TVersaoEsquema::pl_009, 1));
  // The codes are set after the base values, so that they are what remains if both write the same
  // field.
  sn.SetCST(TCstIcms::cstICMSSN);
  sn.SetCSOSN(TCSOSNIcms::csosn102);
  TICMS& normal = nota.NFe().Det().New().Imposto().ICMS();
  Preencher(nota.DataSets(), ItemBase(TVersaoEsquema::pl_009, 2));
  normal.SetCST(TCstIcms::cst00);
  normal.SetCSOSN(TCSOSNIcms::csosnVazio);
  nota.NFe().Total().ISSQNtot().SetcRegTrib(TRegTribISSQN::RTISSNenhum);
  const std::string xml = nota.GerarXML();
  // The group's tag shows which code decided: CSOSN 102 leads to ICMSSN102 and CST 00 to ICMS00,
  // each in its own item.
  EXPECT_NE(xml.find("<ICMSSN102><orig>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ICMS00><orig>"), std::string::npos) << xml;
  // Drops the final CR and LF and runs the schema check over the whole note, since finding the two
  // tags alone would not prove that the rest is valid.
  EXPECT_EQ(ValidarNFe(xml.substr(0, xml.size() - 2), TVersaoEsquema::pl_009), "");
}

}  // namespace
}  // namespace kro::test
