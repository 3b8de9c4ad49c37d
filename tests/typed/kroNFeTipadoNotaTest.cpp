// The root, the notes, the current note, lists and ownership of the typed
// model, and the faults it mends.
#include "foundation/kroNFeException.h"
#include "kroNFeTipadoTestSupport.h"

namespace kro::test {
namespace {

using NotaTipado = TipadoTest;

// Uses a bare root instead of the fixture, because the fixture's SetUp already sets a dictionary
// path and would hide the empty default.
TEST(RaizTipado, ANewRootAndItsSettings) {
  TkroNFeDataSetsTipado raiz;
  EXPECT_EQ(raiz.VersaoEsquema(), TVersaoEsquema::pl_009);
  EXPECT_EQ(raiz.FusoHorario(), "-03:00");
  EXPECT_EQ(raiz.XmlDicionario(), "");
  EXPECT_EQ(raiz.DiretorioLogErro(), "");
  EXPECT_EQ(raiz.NotasFiscais().Count(), 0);
}

// Each refusal is provoked with the other setting in order: first the dictionary is bad while the
// layout is the default pl_009, then the dictionary is good and the layout too old. That way each
// message can only come from its own check.
TEST(RaizTipado, ANoteNeedsADictionaryAndLayout400) {
  TkroNFeDataSetsTipado raiz;
  const std::string dicionario =
      "Xml Dicionário inválido. Configure o caminho do dicionário na propriedade XmlDicionario.";
  // A path that was never set and a path to a file that does not exist are refused with the same
  // exception and the same text.
  for (const char* caminho : {"", "/nao/existe/NFeDataSets.xml"}) {
    raiz.SetXmlDicionario(caminho);
    EXPECT_EQ(MessageOf<EkroDataSetFileNotFoundException>([&] { raiz.NotasFiscais().Add(); }), dicionario)
        << caminho;
  }
  raiz.SetXmlDicionario(DicionarioDe(TVersaoEsquema::pl_009));
  raiz.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  EXPECT_EQ(MessageOf<EkroNFeVersaoEsquemaException>([&] { raiz.NotasFiscais().Add(); }),
            "Versão Esquema inválido. Configure a versão na propriedade VersaoEsquema com valor pl_009 ou "
            "superior.");
  // Three calls to Add have failed by now, and none of them may leave a half-made note in the
  // list.
  EXPECT_EQ(raiz.NotasFiscais().Count(), 0);
  raiz.SetVersaoEsquema(TVersaoEsquema::pl_009);
  // The names tell the final positions, not the order of creation: this note is made first and
  // moves to index 1 when the next one is inserted at 0.
  NotaFiscal& segunda = raiz.NotasFiscais().Add();
  // A note inserted in front is the current one too.
  NotaFiscal& primeira = raiz.NotasFiscais().Insert(0);
  // Comparing addresses shows that the reference returned by Add stays good after the insertion
  // shifts the list; the notes themselves do not move.
  EXPECT_EQ(&raiz.NotasFiscais()[0], &primeira);
  EXPECT_EQ(&raiz.NotasFiscais()[1], &segunda);
  // The root's SetCampo writes into the current note, which is the one created last and not the
  // last in the list. Here that is index 0, so the text must appear in primeira and segunda must
  // stay empty.
  raiz.SetCampo("natOp_B04", "NA PRIMEIRA");
  EXPECT_EQ(primeira.DataSets().Campo("natOp_B04")->AsString(), "NA PRIMEIRA");
  EXPECT_EQ(segunda.DataSets().Campo("natOp_B04")->AsString(), "");
}

// Checks each default on the side where it lives: Campo reads the text in the note's datasets,
// while the getters read the value held by the typed object. The two need not agree for a default.
TEST_F(NotaTipado, ANewNoteHoldsItsDefaults) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  // The layout's version, not 0.00.
  EXPECT_EQ(Campo("versao_A02"), "4.00");
  EXPECT_EQ(nota.NFe().infNFe().Versao(), 4.00);
  EXPECT_EQ(Campo("xPais_C15"), "BRASIL");
  EXPECT_EQ(Campo("cPais_E14"), "1058");
  EXPECT_EQ(Campo("vTroco_YA09"), "0.00");
  EXPECT_EQ(nota.NFe().Dest().EnderDest().cPais(), 1058);
  // Stored only.
  EXPECT_EQ(nota.NFe().Emit().CRT(), TCRT::crtRegimeNormal);
  // The getter already answers crtRegimeNormal, but no text reaches the field until SetCRT is
  // called. Code that reads the datasets can't rely on the getter's default.
  EXPECT_EQ(Campo("CRT_C21"), "");
  TDetCollectionItem& item = nota.NFe().Det().New();
  EXPECT_EQ(item.Prod().indEscala(), TIndEscala::ieNenhum);
  EXPECT_EQ(nota.NFe().pag().New().indPag(), TIndicadorPagamento::ipNenhum);
  EXPECT_EQ(Campo("indPag_YA01b"), "");
}

// "&" and "<" in a text broke the document.
TEST_F(NotaTipado, TextsAreEscapedOnce) {
  // The datasets hold the escaped text and the typed object holds the text as it was given.
  // Escaping takes place on the way into the field, so generating the XML must not escape again.
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  nota.NFe().Emit().SetxNome("A & B <C> \"D\"");
  EXPECT_EQ(Campo("xNome_C03"), "A &amp; B &lt;C&gt; &quot;D&quot;");
  EXPECT_EQ(nota.NFe().Emit().xNome(), "A & B <C> \"D\"");
  // Text that already carries an entity is left as it is: "A &amp; B" must not become "A &amp;amp;
  // B".
  nota.NFe().Emit().SetxNome("A &amp; B");
  EXPECT_EQ(Campo("xNome_C03"), "A &amp; B");
  // Writing by field name goes through the same escaping as the typed setters.
  raiz.SetCampo("xFant_C04", "M & N");
  EXPECT_EQ(Campo("xFant_C04"), "M &amp; N");
  TobsContCollectionItem& obs = nota.NFe().InfAdic().obsCont().New();
  obs.SetxCampo("a\"b");
  obs.SetxTexto("x < y");
  Preencher(nota.DataSets(), NotaBase(TVersaoEsquema::pl_009));
  // The item is opened before its base values are filled in, so that they have an occurrence to go
  // into.
  nota.NFe().Det().New();
  Preencher(nota.DataSets(), ItemBase(TVersaoEsquema::pl_009));
  const std::string xml = nota.GerarXML();
  EXPECT_TRUE(ParseXml(xml)) << xml;
  // Covers both places a text can end up, an attribute (xCampo) and an element (xTexto), each
  // escaped exactly once in the final XML.
  EXPECT_NE(xml.find("<obsCont xCampo=\"a&quot;b\"><xTexto>x &lt; y</xTexto></obsCont>"), std::string::npos)
      << xml;
}

// A CPF left behind next to a CNPJ gave a party two documents.
TEST_F(NotaTipado, ADocumentClearsTheOtherOfItsParty) {
  // A single SetCNPJCPF serves two fields and picks one by the length of the text: 11 digits go to
  // the CPF field and 14 to the CNPJ field. Whichever is filled, the other must end up empty.
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  // Pairs a party's setter with its two field names. The autXML and NFref entries call New inside
  // the lambda, so each call of definir opens another item there, and the fields read are those of
  // the newest one.
  struct Parte {
    std::function<void(const std::string&)> definir;
    const char *cnpj, *cpf;
  };
  const Parte partes[] = {
      {[&](const std::string& v) { nfe.Emit().SetCNPJCPF(v); }, "CNPJ_C02", "CPF_C02a"},
      {[&](const std::string& v) { nfe.Dest().SetCNPJCPF(v); }, "CNPJ_E02", "CPF_E03"},
      {[&](const std::string& v) { nfe.Retirada().SetCNPJCPF(v); }, "CNPJ_F02", "CPF_F02a"},
      {[&](const std::string& v) { nfe.Entrega().SetCNPJCPF(v); }, "CNPJ_G02", "CPF_G02a"},
      {[&](const std::string& v) { nfe.Transp().Transporta().SetCNPJCPF(v); }, "CNPJ_X04", "CPF_X05"},
      {[&](const std::string& v) { nfe.autXML().New().SetCNPJCPF(v); }, "CNPJ_GA02", "CPF_GA03"},
      {[&](const std::string& v) { nfe.Ide().NFref().New().RefNFP().SetCNPJCPF(v); }, "CNPJ_BA13",
       "CPF_BA14"},
  };
  for (const Parte& p : partes) {
    SCOPED_TRACE(p.cnpj);
    p.definir("12345678901");
    EXPECT_EQ(Campo(p.cpf), "12345678901");
    EXPECT_EQ(Campo(p.cnpj), "");
    p.definir("11222333000181");
    EXPECT_EQ(Campo(p.cnpj), "11222333000181");
    EXPECT_EQ(Campo(p.cpf), "");
    // Going back to a CPF proves the clearing in the second direction. On the first call the CNPJ
    // field was still empty, so that check alone would show nothing.
    p.definir("12345678901");
    EXPECT_EQ(Campo(p.cnpj), "");
  }
}

// Codes held as integers lost their leading zeros.
TEST_F(NotaTipado, CodesKeepTheirLeadingZeros) {
  // The typed setters take integers, which can't carry leading zeros, so the zeros must be put
  // back when the field text is written. Each field has its own width: 8 for CEP and cNF, 2 for
  // idCSRT and the model, 9 for cProdANP.
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  nfe.Emit().EnderEmit().SetCEP(4718100);
  nfe.Dest().EnderDest().SetCEP(1001000);
  nfe.Retirada().SetCEP(1001000);
  nfe.Entrega().SetCEP(1001000);
  nfe.Ide().SetcNF(1234);
  nfe.infRespTec().SetidCSRT(1);
  nfe.Ide().NFref().New().RefNF().Setmodelo(1);
  // Eight digits for a field of nine: 10101001 becomes "010101001".
  nfe.Det().New().Prod().comb().SetcProdANP(10101001);
  const std::pair<const char*, const char*> esperados[] = {
      {"CEP_C13", "04718100"}, {"CEP_E13", "01001000"},        {"CEP_F10", "01001000"},
      {"CEP_G10", "01001000"}, {"cNF_B03", "00001234"},        {"idCSRT_ZD08", "01"},
      {"mod_BA07", "01"},      {"cProdANP_LA02", "010101001"},
  };
  for (const auto& [campo, texto] : esperados) EXPECT_EQ(Campo(campo), texto) << campo;
  // Only the field text is padded; the getter still returns the plain integer.
  EXPECT_EQ(nfe.Emit().EnderEmit().CEP(), 4718100);
}

// A document made outside a note wrote its defaults into the current note.
TEST_F(NotaTipado, ObjectsMadeOutsideANoteWriteIntoNoNote) {
  // Gives the note values that differ from the defaults, "Brasil" against "BRASIL" and 5.00
  // against 0.00. If building another document wrote its defaults here, the later checks would see
  // them.
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  nota.NFe().Emit().EnderEmit().SetxPais("Brasil");
  nota.NFe().pag().SetvTroco(5);
  nota.NFe().infNFe().SetVersao(4.0);
  // A whole document outside the list is cut off from the notes: its setters, its defaults and the
  // items it opens stay in its own objects, even though a current note exists.
  auto solto = std::make_shared<TNFe>();
  auto pagamentos = std::make_shared<TpagCollection>();
  solto->Ide().SetnatOp("OUTRA");
  solto->Det().New().Prod().SetcProd("X");
  EXPECT_EQ(solto->Ide().natOp(), "OUTRA");
  EXPECT_EQ(solto->Emit().EnderEmit().xPais(), "BRASIL");
  EXPECT_EQ(Campo("xPais_C15"), "Brasil");
  EXPECT_EQ(Campo("vTroco_YA09"), "5.00");
  EXPECT_EQ(Campo("natOp_B04"), "");
  // Det().New() on the loose document must not open an item record in the note either.
  EXPECT_EQ(nota.DataSets().FindDataSet("I")->RecordCount(), 0);
  // A loose piece, as a host builds one to hand over, writes into the current note.
  auto endereco = std::make_shared<TenderEmit>();
  // Unlike the parts reached through solto, this address belongs to no document at all, and its
  // setter does reach the current note.
  endereco->SetxLgr("RUA NOVA");
  EXPECT_EQ(Campo("xLgr_C06"), "RUA NOVA");
}

// Assign wrote into the current note whichever note the object belonged to.
TEST_F(NotaTipado, AssignWritesOnlyIntoItsOwnNote) {
  // The source is filled before any note exists, because a loose object's setters would otherwise
  // write into the current note and spoil the checks below.
  TIde origem;
  origem.SetnatOp("VENDA");
  origem.SetnNF(10);
  NotaFiscal& primeira = raiz.NotasFiscais().Add();
  NotaFiscal& segunda = raiz.NotasFiscais().Add();
  // The target belongs to primeira while segunda is the current note, so "VENDA" in segunda would
  // mean that Assign had followed the current note instead of the owner.
  primeira.NFe().Ide().Assign(origem);
  EXPECT_EQ(Campo(primeira, "natOp_B04"), "VENDA");
  EXPECT_EQ(Campo(segunda, "natOp_B04"), "");
  // A loose copy of a note's object writes nowhere.
  TIde copia;
  // The order matters here. The copy first takes its values from segunda, then segunda gets a new
  // text, then the copy takes primeira's values. Had the copy picked up a tie to segunda along
  // with the values, the last Assign would overwrite "SEGUNDA" with "VENDA".
  copia.Assign(segunda.NFe().Ide());
  segunda.NFe().Ide().SetnatOp("SEGUNDA");
  copia.Assign(primeira.NFe().Ide());
  EXPECT_EQ(copia.natOp(), "VENDA");
  EXPECT_EQ(Campo(segunda, "natOp_B04"), "SEGUNDA");
}

// Assign copied unset values too: zero dates as 1899-12-30, first members.
TEST_F(NotaTipado, AssignCopiesOnlyTheValuesSet) {
  // Filled before the note is created, so that these setters leave no text in the fields checked
  // at the end.
  TComb outro;
  outro.SetpGLP(2);
  outro.SetqTemp(3);
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TIde& ide = nota.NFe().Ide();
  ide.SetdhEmi(TDateTime::Encode(2024, 3, 5, 14, 30));
  ide.SettpEmis(TTipoEmissao::teContingencia);
  TIde origem;
  origem.SetnNF(7);
  // Only nNF was ever set in the source, so the date and the emission type already in the target
  // must survive, both in the field and in the getter.
  ide.Assign(origem);
  EXPECT_EQ(Campo("nNF_B08"), "7");
  EXPECT_EQ(Campo("dhEmi_B09"), "2024-03-05T14:30:00-03:00");
  EXPECT_EQ(Campo("tpEmis_B22"), "2");
  EXPECT_EQ(ide.tpEmis(), TTipoEmissao::teContingencia);
  // Set on neither side, so the field stays empty. Copying the unset member would have written
  // "0", the code of the first one.
  EXPECT_EQ(Campo("tpNF_B11"), "");

  TICMSTot totais;
  // Totals with nothing set must not write "0.00" into every field.
  nota.NFe().Total().ICMSTot().Assign(totais);
  EXPECT_EQ(Campo("vNF_W16"), "");
  TpagCollectionItem& pag = nota.NFe().pag().New();
  pag.Assign(TpagCollectionItem());
  EXPECT_EQ(Campo("indPag_YA01b"), "");
  // pGLP is never copied, qTemp is.
  TComb& comb = nota.NFe().Det().New().Prod().comb();
  comb.SetpGLP(1);
  // The source has pGLP 2 and qTemp 3, the target pGLP 1. After the copy the target still has pGLP
  // 1, written as "1.0000", and has gained qTemp as "3.0000".
  comb.Assign(outro);
  EXPECT_EQ(comb.pGLP(), Currency(1));
  EXPECT_EQ(Campo("pGLP_LA03a"), "1.0000");
  EXPECT_EQ(Campo("qTemp_LA05"), "3.0000");
}

// Each call appended the note again to what it returned.
TEST_F(NotaTipado, GerarXMLTwiceGivesTheNoteOnce) {
  std::string textos[2];
  // The numbers 100 and 101 make the two texts differ, so the last check also proves the order in
  // which the list joins them.
  for (int n = 0; n < 2; ++n) {
    NotaFiscal& nota = raiz.NotasFiscais().Add();
    Preencher(nota.DataSets(), NotaBase(TVersaoEsquema::pl_009));
    nota.NFe().Ide().SetnNF(100 + n);
    nota.NFe().Det().New();
    Preencher(nota.DataSets(), ItemBase(TVersaoEsquema::pl_009));
    textos[n] = nota.GerarXML();
    EXPECT_EQ(nota.GerarXML(), textos[n]);
    EXPECT_TRUE(textos[n].ends_with("</infNFe>\r\n"));
    // The search starts at 1 to pass over the opening tag at position 0; a second copy of the note
    // further on would be found.
    EXPECT_EQ(textos[n].find("<infNFe", 1), std::string::npos);
  }
  // The list's XML is the notes' texts one after the other in list order, with nothing between
  // them but the line break each already ends with.
  EXPECT_EQ(raiz.NotasFiscais().GerarXml(), textos[0] + textos[1]);
}

// A setter writes its value into the object it is called on, but its text into the current note,
// even when the object came from another note. Assign differs: it writes into the note that owns
// the target.
TEST_F(NotaTipado, EveryWriteGoesToTheNoteCreatedLast) {
  NotaFiscal& primeira = raiz.NotasFiscais().Add();
  TIde& ide = primeira.NFe().Ide();
  NotaFiscal& segunda = raiz.NotasFiscais().Add();
  ide.SetnatOp("PRIMEIRA");
  EXPECT_EQ(Campo(segunda, "natOp_B04"), "PRIMEIRA");
  EXPECT_EQ(Campo(primeira, "natOp_B04"), "");
  // With the current note gone, writes reach no note.
  raiz.NotasFiscais().Delete(1);
  // Deleting the current note does not make the remaining one current. The setter still works and
  // the object keeps the value, but no field changes.
  ide.SetnatOp("DEPOIS");
  EXPECT_EQ(Campo(primeira, "natOp_B04"), "");
  EXPECT_EQ(ide.natOp(), "DEPOIS");
  // A note that cannot be made leaves none current.
  raiz.SetXmlDicionario("");
  EXPECT_THROW(raiz.NotasFiscais().Insert(0), EkroDataSetFileNotFoundException);
  ide.SetnatOp("NENHUMA");
  EXPECT_EQ(Campo(primeira, "natOp_B04"), "");
  // The failed Insert adds nothing to the list, so only primeira is left.
  EXPECT_EQ(raiz.NotasFiscais().Count(), 1);
}

// SetCampo changes the field and nothing else, so from then on the getter and the field can
// disagree. The XML follows the field; the typed object still answers what its own setter was
// given.
TEST_F(NotaTipado, SetCampoWritesByNameAndTheGetterKeepsItsValue) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  nota.NFe().Ide().SetnatOp("VENDA");
  raiz.SetCampo("natOp_B04", "OUTRA");
  EXPECT_EQ(Campo("natOp_B04"), "OUTRA");
  EXPECT_EQ(nota.NFe().Ide().natOp(), "VENDA");
  EXPECT_EQ(MessageOf<EkroDataSetFieldNotFoundException>([&] { raiz.SetCampo("naoExiste_X99", "1"); }),
            "Campo naoExiste_X99 não encontrado");
}

TEST_F(NotaTipado, ListsOpenOccurrencesAndFillTheLatest) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  TProd& prod = nfe.Det().New().Prod();
  // The reference is kept so that the first batch can be written again after the second has been
  // opened.
  TRastroCollectionItem& lote1 = prod.rastro().New();
  lote1.SetnLote("L1");
  prod.rastro().New().SetnLote("L2");
  // Opening the second batch moved the datasets on to a new occurrence, so this write through the
  // first object replaces "L2" there and does not touch the first batch's record.
  lote1.SetnLote("L1B");
  EXPECT_EQ(Campo("nLote_I81"), "L1B");
  // A medicine writes into the batch fields of the latest batch.
  prod.med().New().SetnLote("MED");
  EXPECT_EQ(Campo("nLote_I81"), "MED");
  // TotalRecordCount leaves out the occurrence still being filled, so it has to be saved first.
  // The total is 2 and not 3, because the medicine reused the latest batch instead of opening one.
  nota.DataSets().SalvarPart("I80");
  EXPECT_EQ(nota.DataSets().FindDataSet("I80")->TotalRecordCount(), 2);

  // Each volume holds one seal of its own, so both groups must reach two occurrences, the inner
  // one across two parents.
  for (int v = 0; v < 2; ++v) {
    TVolCollectionItem& vol = nfe.Transp().Vol().New();
    vol.SetqVol(v + 1);
    vol.Lacres().New().SetnLacre("LACRE" + std::to_string(v));
  }
  for (const char* re : {"RE1", "RE2"}) prod.detExport().New().SetnRE(re);
  nfe.InfAdic().procRef().New().SetnProc("P1");
  nfe.InfAdic().procRef().New().SetnProc("P2");
  nfe.Ide().NFref().New().SetrefNFe("1");
  nfe.Ide().NFref().New().SetrefNFe("2");
  // Saves what is still pending in every group, for otherwise the last occurrence of each would be
  // missing from the counts below.
  nota.DataSets().SalvarPart("VOL");
  nota.DataSets().SalvarPart("LACRE");
  nota.DataSets().SalvarPart("PROCREF");
  nota.DataSets().SalvarPart("NREF");
  nota.DataSets().SalvarPart("DETEXPORT");
  nota.DataSets().SalvarPart("EXPORTIND");
  for (const char* grupo : {"VOL", "LACRE", "PROCREF", "NREF", "DETEXPORT", "EXPORTIND"})
    EXPECT_EQ(nota.DataSets().FindDataSet(grupo)->TotalRecordCount(), 2) << grupo;
  EXPECT_EQ(nfe.Transp().Vol().Count(), 2);
  // With two items the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_THROW(nfe.Transp().Vol().Items(2), EListError);
  EXPECT_THROW(raiz.NotasFiscais().Items(1), EListError);
  // Index 0 exists, so what is refused here is the replacing of a note, not the index.
  EXPECT_THROW(raiz.NotasFiscais().SetItems(0, nota), EConvertError);
}

// An export detail without a drawback number lost its occurrence, and its
// export registration with it, at the next detail's New.
TEST_F(NotaTipado, ExportDetailsWithoutDrawbackAreKept) {
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  Preencher(nota.DataSets(), NotaBase(TVersaoEsquema::pl_009));
  TProd& prod = nota.NFe().Det().New().Prod();
  Preencher(nota.DataSets(), ItemBase(TVersaoEsquema::pl_009));
  // No drawback number is set on purpose: the detail's occurrence must last on the strength of its
  // export registration alone.
  for (const char* re : {"111111111111", "222222222222"}) {
    TdetExportCollectionItem& d = prod.detExport().New();
    d.SetnRE(re);
    d.SetchNFe("35170000000000000000550010000000011000000010");
    d.SetqExport(1);
  }
  const std::string xml = nota.GerarXML();
  // The export group directly after the opening tag shows that the detail was written without a
  // drawback element. The first number is the one at risk, since the second New comes after it.
  EXPECT_NE(xml.find("<detExport><exportInd><nRE>111111111111</nRE>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<detExport><exportInd><nRE>222222222222</nRE>"), std::string::npos) << xml;
  // Cuts the CR and LF that end the note's text before validating; an empty answer means the
  // validator found nothing to report.
  EXPECT_EQ(ValidarNFe(xml.substr(0, xml.size() - 2), TVersaoEsquema::pl_009), "");
}

TEST_F(NotaTipado, SharedAndCopiedObjects) {
  // Loose objects, made and filled before any note.
  auto origem = std::make_shared<TProd>();
  origem->rastro().Add(std::make_shared<TRastroCollectionItem>());
  origem->rastro().Items(0).SetnLote("COMPARTILHADO");
  TveicProd outro;
  outro.Setchassi("9BW");
  TpagCollection pagamentos;
  pagamentos.SetvTroco(3);
  pagamentos.Add(std::make_shared<TpagCollectionItem>());
  pagamentos.Add(std::make_shared<TpagCollectionItem>());

  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  // A list given to another product outlives the product it came from.
  TProd& destino = nfe.Det().New().Prod();
  destino.Setrastro(origem->rastro());
  // The raw pointer serves only to compare identity: the product must hold the very same batch,
  // not an equal copy. It stays good after origem is released because the list is owned jointly.
  TRastroCollectionItem* item = &origem->rastro().Items(0);
  origem.reset();
  EXPECT_EQ(&destino.rastro().Items(0), item);
  EXPECT_EQ(destino.rastro().Items(0).nLote(), "COMPARTILHADO");

  // A replaced address: the new object is read, the field keeps its text.
  nfe.Emit().SetEnderEmit(std::make_shared<TenderEmit>());
  EXPECT_EQ(nfe.Emit().EnderEmit().xPais(), "");
  EXPECT_EQ(Campo("xPais_C15"), "BRASIL");
  // A vehicle is copied into the product's own object.
  TveicProd* proprio = &destino.veicProd();
  destino.SetveicProd(outro);
  EXPECT_EQ(&destino.veicProd(), proprio);
  EXPECT_EQ(Campo("chassi_J03"), "9BW");
  // The payment list's Assign: the change and the same items, no occurrence.
  nfe.Setpag(pagamentos);
  EXPECT_EQ(Campo("vTroco_YA09"), "3.00");
  EXPECT_EQ(&nfe.pag().Items(1), &pagamentos.Items(1));
  // Only the payment record the note began with, still pending.
  EXPECT_EQ(nota.DataSets().FindDataSet("YA")->TotalRecordCount(), 0);
  // Setting a sub-object to another writes nothing.
  nfe.Total().ICMSTot().SetvNF(150);
  // The old total's 150.00 stays in the field although the new object never set it. A null pointer
  // is refused, so the getter has an object to return.
  nfe.Total().SetICMSTot(std::make_shared<TICMSTot>());
  EXPECT_EQ(Campo("vNF_W16"), "150.00");
  EXPECT_THROW(nfe.Total().SetICMSTot(nullptr), EConvertError);
}

// Works on a vehicle without root or note. A one-digit code is matched as if padded, so "1" gives
// the text of "01"; a code outside the table comes back unchanged, and an empty one stays empty.
TEST(VeiculoTipado, TheFuelDescription) {
  const std::pair<const char*, const char*> casos[] = {
      {"01", "01 - ALCOOL"}, {"1", "01 - ALCOOL"}, {"18", "18 - GASOLINA/ELETRICO"},
      {"19", "19"},          {"ABC", "ABC"},       {"", ""},
  };
  for (const auto& [tpComb, descricao] : casos) {
    TveicProd veiculo;
    veiculo.SettpComb(tpComb);
    EXPECT_EQ(veiculo.CombDescricao(), descricao) << tpComb;
  }
}

}  // namespace
}  // namespace kro::test
