// Broken or hostile input to the readers: a conversion that succeeds gives
// XML holding a note; anything else fails naming the line and the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "datasets/kroNFeConvDic.h"
#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeConvRecLegado.h"
#include "datasets/kroNFeConvTXTDataSet.h"
#include "datasets/kroNFeConverter.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

// The template folder has to go with the schema version: Rec() pairs this one with pl_009 and
// kVm50a with any other version it is given.
const std::string kVm60 = test::SourceDir() + "Templates/vm60/";
const std::string kVm50a = test::SourceDir() + "Templates/vm50a/";

// The 4.00 sample with a payment line the schema takes (its own card fields
// are outside it).
std::string Amostra400() {
  TStringList linhas;
  linhas.SetText(ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt")));
  linhas.SetStrings(67, "YA|0|01|116.39|||||");
  return linhas.Text();
}

// aTexto with line aLinha (from 1) replaced by aNova.
std::string Trocar(const std::string& aTexto, int aLinha, const std::string& aNova) {
  // Lines are counted from 1 here, as in the readers' messages, while the list counts from 0. The
  // number of lines doesn't change, so a case can expect "Linha N" for the very N it replaced.
  TStringList linhas;
  linhas.SetText(aTexto);
  linhas.SetStrings(aLinha - 1, aNova);
  return linhas.Text();
}

// The new line becomes line aLinha, and the line that stood there moves down with all that follow
// it.
std::string Inserir(const std::string& aTexto, int aLinha, const std::string& aNova) {
  TStringList linhas;
  linhas.SetText(aTexto);
  linhas.Insert(aLinha - 1, aNova);
  return linhas.Text();
}

// Counts from 1, like Trocar and Inserir, so the three can be combined on the same line numbers.
std::string LinhaDe(const std::string& aTexto, int aLinha) {
  TStringList linhas;
  linhas.SetText(aTexto);
  return linhas[aLinha - 1];
}

// Goes through the converter, with the text passed directly and no file read. The version chooses
// the template folder too, so a case for an older layout needs only to pass its version.
std::string Rec(const std::string& texto, TVersaoEsquema v = TVersaoEsquema::pl_009) {
  TkroNFeConverter c;
  c.SetDiretorioTemplates(v == TVersaoEsquema::pl_009 ? kVm60 : kVm50a);
  return c.ConvertTextToXml(texto, "", TLayoutConvKind::lkTXTRec, v, false);
}

// Uses the data set reader directly, without the converter in front, so the bytes of the text
// reach it as the test wrote them.
std::string Tx2(const std::string& texto) {
  TkroNFeConvTXTDataSet c;
  c.SetVersaoEsquema(TVersaoEsquema::pl_009);
  c.SetXMLDicionario(test::DicionarioDe(TVersaoEsquema::pl_009));
  c.SetTexto(texto);
  return c.Converter();
}

// Builds one note with one item. aExtra lands before SALVARITEM and so belongs to the item; it
// must be whole lines ending in a line break, or its last value would run into the SALVARITEM
// command.
std::string Tx2Nota(const std::string& aExtra = {}) {
  std::string out = "INCLUIR\r\n";
  for (const auto& [nome, valor] : test::NotaBase(TVersaoEsquema::pl_009)) out += nome + "=" + valor + "\r\n";
  out += "INCLUIRITEM\r\n";
  for (const auto& [nome, valor] : test::ItemBase(TVersaoEsquema::pl_009)) out += nome + "=" + valor + "\r\n";
  return out + aExtra + "SALVARITEM\r\nSALVAR\r\n";
}

// Turns success into a text of its own, so a call that should have been refused shows up as "(no
// failure)" in the comparison that follows. Only exceptions derived from std::exception are turned
// into text.
std::string Mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// Each part must occur somewhere in the message; their order is not checked. The search covers the
// whole message, and the cut to 1500 characters only limits what a failure prints.
void Contem(const std::string& m, std::initializer_list<const char*> partes) {
  for (const char* p : partes) EXPECT_NE(m.find(p), std::string::npos) << p << " in: " << m.substr(0, 1500);
}

// The cases below change one line of this.
TEST(Entrada, TheSampleConverts) {
  // An empty answer from ValidarNFe means valid. While this fails, a refusal in the cases below
  // proves nothing, since the unchanged sample might be refused too.
  EXPECT_EQ(test::ValidarNFe(Rec(Amostra400()), TVersaoEsquema::pl_009), "");
}

// Nothing that holds no note is a success, whichever reader reads it.
TEST(Entrada, TextWithoutANoteIsRefusedByEveryReader) {
  // The length is given because the literal holds NUL bytes, where construction from a plain char
  // pointer would stop. The literal is split after \x7F because the "E" that follows would
  // otherwise be read as another hexadecimal digit. A change to the bytes must change the 24 as
  // well.
  const std::string lixo = std::string(
      "\x7F"
      "ELF\x02\x01\x01\0\0\0|\xFF\xFE|\r\n\x89PNG\r\n\x1A\n",
      24);
  const struct {
    const char* caso;
    std::string texto;
  } casos[] = {
      {"empty", ""}, {"blanks", " \r\n\t\r\n"}, {"header alone", "NOTAFISCAL|1|\r\n"}, {"garbage", lixo}};
  const std::string dic60 = test::DicionarioDe(TVersaoEsquema::pl_009);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_THROW(Rec(c.texto), Exception);
    EXPECT_THROW(Tx2(c.texto), Exception);
    // A new reader is built for each text, so a refusal can't come from what an earlier one left
    // behind.
    EXPECT_THROW(
        {
          TkroNFeConvRecDataSet legado;
          legado.SetVersaoEsquema(TVersaoEsquema::pl_006u);
          legado.SetXMLDicionario(test::SourceDir() + "Templates/vm50/Conversor/NFeDataSets.xml");
          legado.SetTexto(c.texto);
          legado.ConverterXML();
        },
        Exception);
    EXPECT_THROW(
        {
          TkroNFeConvDic dic;
          dic.SetDiretorioTemplates(test::SourceDir() + "Templates/vm50/");
          dic.ConverterTexto(c.texto, "2.00");
        },
        Exception);
  }
  // A host that lets values go still gets no empty success.
  TkroNFeConverter c;
  c.SetDiretorioTemplates(kVm60);
  // Letting errors go drops bad values, but it must not turn a text without any note into an empty
  // result.
  c.SetIgnorarErrosRec(true);
  Contem(Mensagem(
             [&] { c.ConvertTextToXml(lixo, "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false); }),
         {"nenhuma NF-e"});
  Contem(Mensagem([&] { Rec("NOTAFISCAL|1|\r\n"); }),
         {"Linha 1: o cabeçalho anuncia 1 notas, mas o texto traz 0"});
}

// Line 7 of the sample is the recipient's "E" line; its name is position 2.
TEST(Entrada, CharactersXmlCannotHoldFailNamingLineAndField) {
  // Positions count from 1: "SILVANA" has seven letters, so what follows it is at 8, while in
  // "SILVAN\xC3(A" the bad sequence starts at 7. An invalid sequence is reported where it begins,
  // not where it breaks off. The NUL case needs its length of 15 to keep what comes after the NUL.
  // The last case is well-formed UTF-8 for U+FFFE, a code point that XML 1.0 excludes.
  const struct {
    const char* caso;
    std::string nome;
    const char* problema;
  } casos[] = {
      {"NUL", std::string("SILVANA\0MARCONI", 15), "caractere de controle 0x00 na posição 8"},
      {"control character", "SILVANA\x01MARCONI", "caractere de controle 0x01 na posição 8"},
      {"escape", "SILVANA\x1B[31m", "caractere de controle 0x1B na posição 8"},
      {"invalid UTF-8", "SILVAN\xC3(A", "sequência UTF-8 inválida na posição 7"},
      {"truncated UTF-8", "SILVANA\xE2\x82", "sequência UTF-8 inválida na posição 8"},
      {"non-character", "SILVANA\xEF\xBF\xBE", "caractere não permitido em XML na posição 8"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string texto = Trocar(Amostra400(), 7, "E|" + c.nome + "|1|142304338112|||a@b.com|");
    // The reader itself: the text doors decode bytes that are not UTF-8.
    TkroNFeRecToDs rec;
    rec.SetVersaoEsquema(TVersaoEsquema::pl_009);
    rec.SetXMLDicionario(kVm60 + "Conversor/NFeDataSets.xml");
    rec.SetTXT(texto);
    Contem(Mensagem([&] { rec.ConverterXML(); }), {"Linha 7: ", "xNome_E04", c.problema});
    // Values let go are left out, never written.
    rec.SetIgnorarErros(true);
    // The same reader converts the same text again, now without refusing. What is searched is the
    // validator's answer, not the XML, so only a complaint that mentions xNome fails here.
    EXPECT_EQ(test::ValidarNFe(rec.ConverterXML(), TVersaoEsquema::pl_009).find("xNome"), std::string::npos);

    // The same bad text in an item field of the other text reader, whose message quotes the line
    // itself where the first gives its number.
    Contem(Mensagem([&] { Tx2(Tx2Nota("infAdProd_V01=" + c.nome + "\r\n")); }),
           {"Não foi possível converter a Linha: [", "infAdProd_V01", c.problema});
  }
  const std::string dic = ReadFileBytes(test::SourceDir() + "Templates/vm50/Conversor/template.txt");
  const std::size_t p = dic.find("EMITENTE DE TESTE");
  // The insertion below counts from p, so the template must really contain this name.
  ASSERT_NE(p, std::string::npos);
  std::string ruim = dic;
  // Puts the control character inside the value, after its third letter, so that it can't be taken
  // for part of a separator.
  ruim.insert(p + 3, "\x02");
  Contem(Mensagem([&] {
           TkroNFeConvDic c;
           c.SetDiretorioTemplates(test::SourceDir() + "Templates/vm50/");
           c.ConverterTexto(ruim, "2.00");
         }),
         {"Linha 4, campo xNome: caractere de controle 0x02"});
}

// Both doors take Latin-1 and a byte-order mark as a file read does.
class Portas : public test::TempDirTest {};

TEST_F(Portas, TextDoorDecodesAsTheFileDoorDoes) {
  TkroNFeConverter c;
  c.SetDiretorioTemplates(kVm60);
  // In Latin-1 the byte C7 is "Ç" and C3 is "Ã", so this is the same name as the UTF-8 text below.
  // Both inputs can therefore be checked against one expected xNome.
  const std::string latin1 = Trocar(Amostra400(), 7, "E|PA\xC7OCA S\xC3O JO\xC3O|1|142304338112|||a@b.com|");
  for (const std::string& bytes :
       {latin1, "\xEF\xBB\xBF" + Trocar(Amostra400(), 7, "E|PAÇOCA SÃO JOÃO|1|142304338112|||a@b.com|")}) {
    WriteFileBytes(Dir() + "lote.txt", bytes);
    // The text and the file hold the same bytes, so the two results must be equal to the last
    // character; a difference means that one door decodes them in another way.
    const std::string doTexto =
        c.ConvertTextToXml(bytes, "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false);
    EXPECT_EQ(doTexto, c.ConvertToXml(Dir() + "lote.txt", "", TLayoutConvKind::lkTXTRec,
                                      TVersaoEsquema::pl_009, false));
    EXPECT_NE(doTexto.find("<xNome>PAÇOCA SÃO JOÃO</xNome>"), std::string::npos);
    EXPECT_EQ(test::ValidarNFe(doTexto, TVersaoEsquema::pl_009), "");
  }
}

// A batch too large to convert in memory is refused before it is read.
TEST_F(Portas, ABatchBeyondTheLimitIsRefusedAtOnce) {
  const std::string arquivo = Dir() + "grande.txt";
  // resize_file works only on a file that exists, so an empty one is made first.
  WriteFileBytes(arquivo, "");
  // One byte over the limit is the smallest size that must be refused. The message expected below
  // is the one about size: had the content been read first, a file of zero bytes would fail for
  // another reason.
  std::filesystem::resize_file(arquivo, TkroNFeConverter::kMaxTextoLote + 1);  // sparse: nothing written
  TkroNFeConverter c;
  c.SetDiretorioTemplates(kVm60);
  Contem(Mensagem(
             [&] { c.ConvertToXml(arquivo, "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false); }),
         {"O lote tem mais de 256 MB, o limite de uma conversão."});
}

TEST(Entrada, TruncatedTextIsRefusedNamingTheLine) {
  const std::string amostra = Amostra400();
  const std::string multinota = ReadFileBytes(test::SharedFile("fixtures/txt/Multinota.txt"));
  // The first case keeps fim + 1 characters, so the bar before the text stays and the cut falls
  // just after it.
  const std::size_t fim = amostra.rfind("|BASE DO ICMS");
  // The record's name counts as position 1, and a bar at the end opens no further position.
  // "YA|0|01|116" therefore ends at position 4, and "C|GSMMY COMERCIO DE CHOCOLATES LTDA|" at
  // position 2 of 8. A shortened value such as 116 for 116.39 is still a good number, so only the
  // missing positions give the cut away.
  const struct {
    const char* caso;
    std::string texto;
    TVersaoEsquema versao;
    const char* mensagem;
  } casos[] = {
      {"last line cut", amostra.substr(0, fim + 1), TVersaoEsquema::pl_009,
       "Linha 69: o registro Z termina na posição 2, mas tem 3 posições (texto incompleto)"},
      {"last line cut inside a value", amostra.substr(0, amostra.rfind("|116.39|")) + "|116",
       TVersaoEsquema::pl_009, "Linha 68: o registro YA termina na posição 4"},
      {"header announces more notes", Trocar(multinota, 1, "NOTAFISCAL|3|"), TVersaoEsquema::pl_008i2,
       "Linha 1: o cabeçalho anuncia 3 notas, mas o texto traz 2"},
      {"line cut in the middle", Trocar(amostra, 4, "C|GSMMY COMERCIO DE CHOCOLATES LTDA|"),
       TVersaoEsquema::pl_009, "Linha 4: o registro C termina na posição 2, mas tem 8 posições"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Contem(Mensagem([&] { Rec(c.texto, c.versao); }), {c.mensagem});
  }
}

// Values that cannot be what their field holds: the line and the field.
TEST(Entrada, ValuesOfTheWrongFormNameLineAndField) {
  const std::string amostra = Amostra400();
  const std::string itemI = "I|11352|7897112913525|CX DE BOMBOM SORTIDO 105G - 11352|18069000|||5401|CX|";
  // linha is both the line replaced and the line the message must name. The two dates are well
  // formed but name a day or month that doesn't exist, so a check of the pattern alone would let
  // them through.
  const struct {
    const char* caso;
    int linha;
    std::string nova;
    const char* campo;
    const char* problema;
  } casos[] = {
      {"decimal comma", 11, itemI + "10,0000|2.5300|25.30|7897112913525|CX|10.0000|2.5300|||||1||0||",
       "qCom_I10", "com ponto decimal"},
      {"letters in a number", 5, "C02|25028332OOO105|", "CNPJ_C02", "apenas dígitos"},
      {"impossible date", 3,
       "B|35|00000502|VENDA "
       "MERC.SUB.TRIBUTARIA|55|1|502|2018-02-30T17:28:10-03:00|2018-08-14T09:00:00-03:00|1|1|"
       "3550308|1|1|8|1|1|0|3|0|3.2.1.1|||",
       "dhEmi_B09", "data e hora existentes"},
      {"impossible due date", 66, "Y07|001|2018-13-01|116.39|", "dVenc_Y09", "data existente"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string linha = "Linha " + IntToStr(c.linha) + ": ";
    Contem(Mensagem([&] { Rec(Trocar(amostra, c.linha, c.nova)); }), {linha.c_str(), c.campo, c.problema});
  }
  Contem(Mensagem([] { Tx2(Tx2Nota("vDesc_I17=1,50\r\n")); }),
         {"vDesc_I17=1,50", "vDesc_I17", "com ponto decimal"});

  // A huge value is too long, whatever comes of it later.
  const std::string enorme = std::string(50 * 1024 * 1024, 'X');
  // 50 * 1024 * 1024 is 52428800, the length the message has to give.
  const std::string m =
      Mensagem([&] { Rec(Trocar(amostra, 7, "E|" + enorme + "|1|142304338112|||a@b.com|")); });
  Contem(m, {"Linha 7: ", "xNome_E04", "52428800 characters long"});
  // The message must not carry the 50 MB value along, only its length and a bounded text.
  EXPECT_LT(m.size(), 8000u);
  // The length has to be reported ahead of any complaint that the field is empty. If that second
  // text is absent, find gives npos, the largest value, and the comparison still holds.
  EXPECT_LT(m.find("characters long"), m.find("deve ser preenchido"));
}

TEST(Entrada, XmlOfAnotherLayoutNamesBothVersions) {
  // This answer is in layout 3.10 and is read with the 4.00 schema, so the message must name both.
  const std::string xml310 = ReadFileBytes(test::SharedFile("fixtures/answers/2017protocoled.xml"));
  Contem(Mensagem([&] { test::Ler(xml310, TVersaoEsquema::pl_009); }),
         {"A NF-e é da versão 3.10 do leiaute, e o esquema pl_009 configurado é da versão 4.00."});
}

// The sample's lines of its first item ("H" up to the next "H"), numbered aNItem.
std::string ItemRec(const std::string& aAmostra, int aNItem) {
  // Adding 1 steps over the line break, so h stands on the "H" itself. The sample needs a second
  // item, because its "H" line marks where the first one ends.
  const std::size_t h = aAmostra.find("\nH|") + 1;
  const std::size_t fim = aAmostra.find("\nH|", h) + 1;
  const std::string item = aAmostra.substr(h, fim - h);
  // The search for the bar starts at 2, just after "H|", and so finds the one that closes the old
  // number. With aNItem 7, "H|1|" becomes "H|7|" and the rest of the item stays as it is, its last
  // line break included.
  return "H|" + IntToStr(aNItem) + item.substr(item.find('|', 2));
}

// Replaces everything from the first "H" line up to the "W" line with copies of the first item,
// one for each number given. What stands before the items and from the "W" line on is kept, so the
// totals are not recalculated.
std::string ComItens(const std::string& aAmostra, const std::vector<int>& aNumeros) {
  const std::size_t h = aAmostra.find("\nH|") + 1;
  const std::size_t w = aAmostra.find("\nW|") + 1;
  std::string itens;
  for (int n : aNumeros) itens += ItemRec(aAmostra, n);
  return aAmostra.substr(0, h) + itens + aAmostra.substr(w);
}

// The numbers 1 to n in order: DeUmA(3) gives 1, 2, 3.
std::vector<int> DeUmA(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i + 1;
  return v;
}

const std::string kNota400 = "fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml";

// The 4.00 sample note with its first item as every item, numbered as given.
std::string XmlComItens(const std::vector<int>& aNumeros) {
  const std::string xml = ReadFileBytes(test::SharedFile(kNota400));
  const std::size_t d = xml.find("<det nItem=\"1\">");
  const std::size_t fim = xml.find("</det>", d) + 6;
  std::string itens;
  // 15 is the length of the opening tag <det nItem="1">, which is written anew with each number.
  // The piece copied after it runs to the end of </det>, so each copy closes itself.
  for (int n : aNumeros) itens += "<det nItem=\"" + IntToStr(n) + "\">" + xml.substr(d + 15, fim - d - 15);
  // The search from the end finds the last </det>, so all the original items go and not just the
  // first.
  return xml.substr(0, d) + itens + xml.substr(xml.rfind("</det>") + 6);
}

TEST(Entrada, NoteBoundsHoldInTheRecAndXmlReaders) {
  const std::string amostra = Amostra400();
  // Three copies must still be a valid note, or the refusals below could come from the way the
  // text is put together.
  EXPECT_EQ(test::ValidarNFe(Rec(ComItens(amostra, DeUmA(3))), TVersaoEsquema::pl_009), "");
  const std::string item = ItemRec(amostra, 1);
  const auto linhasPorItem = std::count(item.begin(), item.end(), '\n');
  const std::string linha991 = "Linha " + IntToStr(static_cast<int>(9 + 990 * linhasPorItem + 1)) + ": ";
  const std::string xml = ReadFileBytes(test::SharedFile(kNota400));
  const std::size_t ide = xml.find("<ide>"), fimIde = xml.find("</ide>") + 6;
  const std::size_t icms = xml.find("<ICMS>") + 6;
  // The first element inside ICMS. variante0 runs from there to </ICMS>, and inserting it before
  // itself gives two variants within the same group.
  const std::size_t variante = icms + xml.substr(icms).find('<');
  const std::string variante0 = xml.substr(variante, xml.find("</ICMS>") - variante);
  const struct {
    const char* caso;
    std::function<void()> ler;
    std::string mensagem;
  } casos[] = {
      {"REC: 991 items", [&] { Rec(ComItens(amostra, DeUmA(991))); },
       linha991 + "A NF-e admite no máximo 990 itens."},
      {"REC: an item number twice",
       [&] {
         Rec(ComItens(amostra, {1, 2, 1}));
       },
       "O item de número 1 aparece mais de uma vez na NF-e."},
      {"REC: a second ide", [&] { Rec(Inserir(amostra, 4, LinhaDe(amostra, 3))); },
       "Linha 4: o grupo B aparece mais de uma vez; o campo cUF_B02 já foi preenchido"},
      {"XML: 991 items", [&] { test::Ler(XmlComItens(DeUmA(991)), TVersaoEsquema::pl_009); },
       "A NF-e admite no máximo 990 itens."},
      {"XML: an item number twice",
       [&] {
         test::Ler(XmlComItens({1, 2, 1}), TVersaoEsquema::pl_009);
       },
       "O item de número 1 aparece mais de uma vez na NF-e."},
      {"XML: a second ide",
       [&] {
         test::Ler(xml.substr(0, fimIde) + xml.substr(ide, fimIde - ide) + xml.substr(fimIde),
                   TVersaoEsquema::pl_009);
       },
       "O grupo ide aparece mais de uma vez em infNFe."},
      {"XML: two ICMS variants",
       [&] { test::Ler(xml.substr(0, variante) + variante0 + xml.substr(variante), TVersaoEsquema::pl_009); },
       "aparece mais de uma vez em ICMS."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Contem(Mensagem(c.ler), {c.mensagem.c_str()});
  }
  // 990 items, the limit itself, must still be read, and they make one note in the batch.
  EXPECT_EQ(test::Ler(XmlComItens(DeUmA(990)), TVersaoEsquema::pl_009)->LoteNFe().Count(), 1);
}

}  // namespace
}  // namespace kro
