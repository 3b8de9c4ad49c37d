// The batch: each check refuses with its own message, in order; valid data of
// both modes gives a batch that our schema accepts.
#include <functional>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

using cle::EkroCLeException;
using cle::TkroCle;

class CleXmlTest : public CleTest {};

TEST_F(CleXmlTest, RoadBatchHoldsTheDataAndPassesOurSchema) {
  Rodoviario();
  // The list mixes a comma with a blank and a blank alone as separators; both must split it into
  // the same kind of item.
  const std::string xml = cle_->MontarXmlCLe(kChave1 + ", " + kChave2 + " " + kChave3);
  EXPECT_EQ(ErrosDeEsquema(xml), "") << xml;
  // Rodoviario() sets the plate as "abc1d23" and the vehicle UF as "sp", so these parts also show
  // that both are raised to upper case on the way to the batch.
  for (const char* parte :
       {"<tpAmb>2</tpAmb>", "<CNPJ>58716523000119</CNPJ>", "<xNome>Transportes Teste &amp; Filhos</xNome>",
        "<pVeic>ABC1D23</pVeic><cUFVeic>SP</cUFVeic><pCarreta>XYZ9876</pCarreta></rodoviario>",
        "<cUFOrigem>SP</cUFOrigem><cUFDestino>MG</cUFDestino>"})
    EXPECT_NE(xml.find(parte), std::string::npos) << parte << "\n" << xml;
  // The keys are searched as one run of adjacent tags, which fixes their order to that of the list
  // and rules out anything between them.
  EXPECT_NE(xml.find("<chvAcesso>" + kChave1 + "</chvAcesso><chvAcesso>" + kChave2 +
                     "</chvAcesso><chvAcesso>" + kChave3 + "</chvAcesso>"),
            std::string::npos);
  // A field that was not filled leaves no tag at all, not an empty one. The search is for the bare
  // name, so an empty element would be found too.
  EXPECT_EQ(xml.find("xFant"), std::string::npos);
  EXPECT_EQ(xml.find("CPF"), std::string::npos);
}

TEST_F(CleXmlTest, OtherModeBatchEscapesItsTextsAndPassesOurSchema) {
  Outro();
  // The blanks around the name are trimmed and the apostrophe is escaped: "  O'Brien  " becomes
  // "O&apos;Brien".
  cle_->Transportador()->SetFantasia("  O'Brien  ");
  // Production gives tpAmb 1. The road test above sets no environment and gets 2.
  cle_->SetAmbiente(TAmbienteKind::akProducao);
  const std::string xml = cle_->MontarXmlCLe(kChave1);
  EXPECT_EQ(ErrosDeEsquema(xml), "") << xml;
  for (const char* parte : {"<tpAmb>1</tpAmb>", "<CPF>12345678909</CPF>", "<xFant>O&apos;Brien</xFant>",
                            "<outro><modal>AQ</modal><cUFTransp>AM</cUFTransp>"
                            "<xIdent>Balsa &lt;Rio Negro&gt;</xIdent></outro>"})
    EXPECT_NE(xml.find(parte), std::string::npos) << parte << "\n" << xml;
  // The mode that holds no data leaves no element in the batch.
  EXPECT_EQ(xml.find("rodoviario"), std::string::npos);
}

// Each row starts from a valid road (or other-mode) batch and spoils one thing.
struct Caso {
  const char* nome;
  // True starts the row from Outro(), false from Rodoviario().
  bool outro;
  // Runs after the valid data are in place, so it can overwrite or clear any of them. Rows that
  // spoil only the key list leave it empty.
  std::function<void(TkroCle&)> estraga;
  std::string chaves;
  // The whole message, compared for equality and not as a part.
  std::string mensagem;
};

TEST_F(CleXmlTest, EveryCheckRefusesWithItsMessage) {
  const std::string ok = kChave1;
  // These three give access to the component's own objects, so a setter called through them
  // changes what MontarXmlCLe reads. The row lambdas capture them by reference, so they must live
  // as long as the table does.
  auto rod = [](TkroCle& c) { return c.Modalidade()->Rodoviario(); };
  auto out = [](TkroCle& c) { return c.Modalidade()->Outro(); };
  auto tr = [](TkroCle& c) { return c.Transportador(); };
  // A blank value counts as not filled, as the CNPJ of " " shows. Assigning a new
  // TkroCleModRodoviario clears the whole mode at once, since one field left behind would still
  // count as road data. Positions in the key messages count items from 1, empty ones included: in
  // "," plus 43 digits the first item is empty, so the short key is reported as the second. A list
  // of blanks and a list of commas have different messages, because only the first is empty once
  // trimmed.
  const std::vector<Caso> casos = {
      {"empty list", false, [](TkroCle&) {}, "  ", "Lista de chaves está vazia"},
      {"no document", false, [&](TkroCle& c) { tr(c)->SetCNPJ(" "); }, ok,
       "Favor preencher o CPF ou o CNPJ do Transportador"},
      {"both documents", false, [&](TkroCle& c) { tr(c)->SetCPF("12345678909"); }, ok,
       "Favor preencher somente o CPF ou o CNPJ do Transportador"},
      {"CPF letters", true, [&](TkroCle& c) { tr(c)->SetCPF("1234567890X"); }, ok,
       "CPF do Transportador deve conter apenas números"},
      {"CPF length", true, [&](TkroCle& c) { tr(c)->SetCPF("1234567890"); }, ok,
       "CPF do Transportador deve conter 11 dígitos"},
      {"CNPJ punctuation", false, [&](TkroCle& c) { tr(c)->SetCNPJ("58.716.523/0001-19"); }, ok,
       "CNPJ do Transportador deve conter apenas números"},
      {"CNPJ length", false, [&](TkroCle& c) { tr(c)->SetCNPJ("5871652300011"); }, ok,
       "CNPJ do Transportador deve conter 14 dígitos"},
      {"no name", false, [&](TkroCle& c) { tr(c)->SetNome("   "); }, ok,
       "Favor preencher o Nome do Transportador"},
      // Incomplete other-mode data still counts as data.
      {"both modes", false, [&](TkroCle& c) { out(c)->SetUFTransporte("AM"); }, ok,
       "Favor preencher os dados apenas da modalidade Rodoviário ou apenas da modalidade Outros"},
      {"no mode", false, [&](TkroCle& c) { *rod(c) = cle::TkroCleModRodoviario(); }, ok,
       "Favor preencher os dados da modalidade Rodoviário ou da modalidade Outros"},
      {"no plate", false, [&](TkroCle& c) { rod(c)->SetPlacaVeiculo(""); }, ok,
       "Favor preencher o campo de Placa do Veículo"},
      {"plate of nine", false, [&](TkroCle& c) { rod(c)->SetPlacaVeiculo("ABC1D2345"); }, ok,
       "Placa do veículo é inválida"},
      {"plate with hyphen", false, [&](TkroCle& c) { rod(c)->SetPlacaVeiculo("ABC-1234"); }, ok,
       "Placa do veículo é inválida"},
      {"no vehicle UF", false, [&](TkroCle& c) { rod(c)->SetUFVeiculo(""); }, ok,
       "Favor preencher o campo de UF do Veículo"},
      {"vehicle UF", false, [&](TkroCle& c) { rod(c)->SetUFVeiculo("XX"); }, ok, "UF do veículo é inválida"},
      {"trailer plate", false, [&](TkroCle& c) { rod(c)->SetPlacaCarreta("AB CD"); }, ok,
       "Placa da carreta é inválida"},
      {"trailer UF", false, [&](TkroCle& c) { rod(c)->SetUFCarreta("ZZ"); }, ok, "UF da carreta é inválida"},
      {"second trailer plate", false, [&](TkroCle& c) { rod(c)->SetPlacaCarreta2("Ç1"); }, ok,
       "Placa da segunda carreta é inválida"},
      {"second trailer UF", false, [&](TkroCle& c) { rod(c)->SetUFCarreta2("S"); }, ok,
       "UF da segunda carreta é inválida"},
      {"no mode code", true, [&](TkroCle& c) { out(c)->SetModalidade(""); }, ok,
       "Favor preencher o campo de Modalidade de transporte"},
      {"mode code", true, [&](TkroCle& c) { out(c)->SetModalidade("R"); }, ok,
       "Modalidade de transporte é inválida"},
      {"mode code in lower case", true, [&](TkroCle& c) { out(c)->SetModalidade("aq"); }, ok,
       "Modalidade de transporte é inválida"},
      {"no transport UF", true, [&](TkroCle& c) { out(c)->SetUFTransporte(""); }, ok,
       "Favor preencher o campo de UF do transporte"},
      {"transport UF in lower case", true, [&](TkroCle& c) { out(c)->SetUFTransporte("am"); }, ok,
       "UF do transporte é inválida"},
      {"no identification", true, [&](TkroCle& c) { out(c)->SetIdentMeioTransporte(" "); }, ok,
       "Favor preencher o campo de Identificação do transporte"},
      {"no origin", false, [](TkroCle& c) { c.SetUFOrigem(""); }, ok, "UF de origem é inválida"},
      {"origin in lower case", false, [](TkroCle& c) { c.SetUFOrigem("sp"); }, ok, "UF de origem é inválida"},
      {"destination", false, [](TkroCle& c) { c.SetUFDestino("EX"); }, ok, "UF de destino é inválida"},
      {"letter in the second key", false, [](TkroCle&) {},
       kChave1 + " 3524015871652300011955001000000011100000011A",
       "A 2ª chave do lote deve conter apenas números"},
      {"43 digits third", false, [](TkroCle&) {}, kChave1 + "," + kChave2 + "," + kChave3.substr(1),
       "A 3ª chave do lote não está com 44 caracteres"},
      // An empty item before the first key still counts.
      {"leading comma", false, [](TkroCle&) {}, "," + kChave1.substr(1),
       "A 2ª chave do lote não está com 44 caracteres"},
      {"same key twice", false, [](TkroCle&) {}, kChave1 + "," + kChave2 + " " + kChave1,
       "Não foi possível montar o XML: Contém chaves repetidas no lote"},
      {"commas only", false, [](TkroCle&) {}, " , ,, ", "Lista de chaves não contém nenhuma chave"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // One component serves all rows, so what the row before left must go first. Without this, a
    // road row after an other-mode row would hold data of both modes and fail with that message
    // instead of its own.
    cle_->LimparDados();
    c.outro ? Outro() : Rodoviario();
    // This runs outside MessageOf, so a setter that threw would fail the test. Setters have to
    // accept the bad value, and the refusal has to come from MontarXmlCLe.
    c.estraga(*cle_);
    EXPECT_EQ(MessageOf<EkroCLeException>([&] { cle_->MontarXmlCLe(c.chaves); }), c.mensagem);
  }
}

TEST_F(CleXmlTest, SeparatorsAndTrailerFieldsStandAlone) {
  Rodoviario();
  // Clears the trailer plate that Rodoviario() filled, so that the second trailer's UF is the only
  // trailer field left.
  cle_->Modalidade()->Rodoviario()->SetPlacaCarreta("");
  cle_->Modalidade()->Rodoviario()->SetUFCarreta2("rj");  // a UF without plate passes
  const std::string a = cle_->MontarXmlCLe(kChave1 + "," + kChave2);
  // A comma, a comma with a blank, and a tab must give the very same batch; the blank after the
  // comma adds no empty key.
  EXPECT_EQ(cle_->MontarXmlCLe(kChave1 + ", " + kChave2), a);
  EXPECT_EQ(cle_->MontarXmlCLe(kChave1 + "\t" + kChave2), a);
  // cUFCarreta2 has to follow cUFVeic directly, which shows that the empty plate and trailer
  // fields between them are left out. "rj" comes out as "RJ".
  EXPECT_NE(a.find("<cUFVeic>SP</cUFVeic><cUFCarreta2>RJ</cUFCarreta2></rodoviario>"), std::string::npos)
      << a;
  EXPECT_EQ(ErrosDeEsquema(a), "");
}

TEST_F(CleXmlTest, MissingTemplateIsNamed) {
  // The data must be valid here, or one of the data checks could answer before the template is
  // looked for.
  Rodoviario();
  // Replaces the good folder from SetUp. The setter takes a folder that doesn't exist; the failure
  // comes only when the batch is built, and names the file.
  cle_->SetDiretorioTemplates(Dir() + "nada/");
  const std::string msg = MessageOf<cle::EkroTemplateNotFoundException>([&] { cle_->MontarXmlCLe(kChave1); });
  EXPECT_NE(msg.find("Arquivo de template não encontrado: "), std::string::npos) << msg;
  EXPECT_NE(msg.find("EnviCle.xml"), std::string::npos) << msg;
}

}  // namespace
}  // namespace kro::test
