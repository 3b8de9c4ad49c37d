#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kroReportTestSupport.h"

namespace kro::test {
namespace {

class ReportOutput : public TempDirTest {};

struct TRgb {
  int R, G, B;
};

// The colour of the PNG at a point given in millimetres.
TRgb PixelAt(const std::string& aPng, double aXmm, double aYmm, double aDpi = 150) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(aPng.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << aPng;
  const int x = static_cast<int>(aXmm * aDpi / 25.4), y = static_cast<int>(aYmm * aDpi / 25.4);
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
  cairo_surface_destroy(s);
  return {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF),
          static_cast<int>(px & 0xFF)};
}

std::pair<int, int> PngSize(const std::string& aPng) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(aPng.c_str());
  std::pair<int, int> size{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return size;
}

void WriteSolidPng(const std::string& aFile, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, aFile.c_str());
  cairo_surface_destroy(s);
}

void WriteSolidJpeg(const std::string& aFile, unsigned char r, unsigned char g, unsigned char b) {
  FILE* f = std::fopen(aFile.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char line[16 * 3];
  for (int i = 0; i < 16; ++i) line[3 * i] = r, line[3 * i + 1] = g, line[3 * i + 2] = b;
  for (int y = 0; y < 16; ++y) {
    JSAMPROW row = line;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

const char* kStamp = R"(
  <overlay pages="all" when="Params.ImprimirTarjaCancelada">
    <text x="0" y="120" w="210" h="40" font="big" align="center" valign="middle" color="#FF000080">CANCELADA</text>
  </overlay>)";

// The stamp is on every page of every document when the parameter asks for it.
TEST_F(ReportOutput, OverlayIsOnEveryPageWhenAsked) {
  const std::string model = WriteModel(Dir(), ModelXml(kItemsDetail, "size=\"A4\"", kStamp));
  TPrintData data;
  data.Note("1", 120);
  data.Note("2", 1);
  struct {
    const char* params;
    int stamps;
  } cases[] = {{"ImprimirTarjaCancelada=1\r\nImpressora=x", 1}, {"ImprimirTarjaCancelada=0", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string pdf = Dir() + "r.pdf";
    Build(model, data.Text(), c.params).SavePdf(pdf);
    auto texts = PdfPageTexts(pdf);
    ASSERT_EQ(texts.size(), 4u);
    for (const auto& t : texts) EXPECT_EQ(Count(t, "CANCELADA"), c.stamps);
  }
}

// Every page carries the bar code of its own note, and a reader decodes it.
TEST_F(ReportOutput, BarcodeDecodesOnEveryPage) {
  const std::string overlay = R"(
  <overlay pages="all">
    <barcode x="100" y="10" w="100" h="14">{Chave}</barcode>
  </overlay>)";
  const std::string model = WriteModel(Dir(), ModelXml(kItemsDetail, "size=\"A4\"", overlay));
  TPrintData data;
  data.Note("7", kFirstPageRows + 2);
  data.Note("8", 1);
  const std::string pdf = Dir() + "r.pdf";
  Build(model, data.Text()).SavePdf(pdf);
  ASSERT_EQ(RunCommand("pdftoppm -r 150 -png " + Quote(pdf) + " " + Quote(Dir() + "pg")).Exit, 0);
  const char* keys[] = {"35240312345678000195550010000000071000000010",
                        "35240312345678000195550010000000071000000010",
                        "35240312345678000195550010000000081000000010"};
  for (int p = 1; p <= 3; ++p) {
    EXPECT_EQ(Code128In(Dir() + "pg-" + std::to_string(p) + ".png"), std::string(keys[p - 1]) + "\n")
        << "page " << p;
  }
}

// The header every later page of a note repeats goes into the PDF once and
// shows on each of them; what differs from page to page (the page number,
// the other note's header and key) is drawn on its own page.
TEST_F(ReportOutput, RepeatedHeadersAreWrittenOnceAndEveryPageKeepsItsOwnTexts) {
  std::string model = ModelXml(kItemsDetail);
  const std::string plain = R"(<text x="0" y="0" w="190" h="5" font="val">CONTINUAÇÃO {Nota}</text>)";
  const std::string framed =
      R"(<box x="0" y="0" w="90" h="15" fill="#C0C0C0" border="0.3" caption="DESTINO" caption-font="cap" font="val" valign="bottom">CONTINUAÇÃO {Nota}</box>
    <barcode x="100" y="1" w="90" h="12">{Chave}</barcode>)";
  model.replace(model.find(plain), plain.size(), framed);
  const std::string file = WriteModel(Dir(), model);
  TPrintData data;
  data.Note("1", kFirstPageRows + 2 * kOtherPageRows + 3);
  data.Note("2", kFirstPageRows + 1);
  const std::string pdf = Dir() + "r.pdf";
  Build(file, data.Text()).SavePdf(pdf);
  const auto texts = PdfPageTexts(pdf);
  ASSERT_EQ(texts.size(), 6u);
  const struct {
    const char* Header;
    const char* Folha;
  } pages[] = {{"NOTA 1", "FOLHA 1/4"},        {"CONTINUAÇÃO 1", "FOLHA 2/4"},
               {"CONTINUAÇÃO 1", "FOLHA 3/4"}, {"CONTINUAÇÃO 1", "FOLHA 4/4"},
               {"NOTA 2", "FOLHA 1/2"},        {"CONTINUAÇÃO 2", "FOLHA 2/2"}};
  ASSERT_EQ(RunCommand("pdftoppm -r 150 -png " + Quote(pdf) + " " + Quote(Dir() + "pg")).Exit, 0);
  for (int p = 0; p < 6; ++p) {
    SCOPED_TRACE(p + 1);
    const std::string& t = texts[static_cast<std::size_t>(p)];
    EXPECT_EQ(Count(t, pages[p].Header), 1) << t;
    EXPECT_EQ(Count(t, "FOLHA "), 1) << t;
    EXPECT_EQ(Count(t, pages[p].Folha), 1) << t;
    EXPECT_EQ(Count(t, "CÓDIGO"), 1) << t;
    const std::string png = Dir() + "pg-" + std::to_string(p + 1) + ".png";
    const bool later = pages[p].Header[0] == 'C';
    EXPECT_EQ(Count(t, "DESTINO"), later ? 1 : 0) << t;
    if (!later) continue;
    const std::string key = p < 4 ? "35240312345678000195550010000000011000000010"
                                  : "35240312345678000195550010000000021000000010";
    EXPECT_EQ(Code128In(png), key + "\n");
    // The filled frame is there, under its texts (10 mm margin, 150 dpi).
    const TRgb fill = PixelAt(png, 10 + 80, 10 + 4);
    EXPECT_EQ(fill.R, 0xC0);
    EXPECT_EQ(fill.B, 0xC0);
  }
  // Three forms: note 1's later header (its three later pages) and the
  // items' head where first pages and where later pages show it (the same in
  // both notes); note 2's later header is on one page only and drawn there.
  const std::string bytes = ReadFileBytes(pdf);
  EXPECT_EQ(Count(bytes, "/Subtype /Form"), 3);
}

TEST_F(ReportOutput, LandscapePagesAreLandscape) {
  struct {
    const char* page;
    const char* size;
    int pxW, pxH;
  } cases[] = {{"size=\"A4\" orientation=\"landscape\"", "841.89 x 595.276 pts", 1754, 1240},
               {"size=\"A4\"", "595.276 x 841.89 pts", 1240, 1754},
               {"size=\"custom\" width=\"100\" height=\"150\" orientation=\"landscape\"",
                "425.197 x 283.465 pts", 886, 591}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string model = WriteModel(Dir(), ModelXml("", c.page));
    TPrintData data;
    data.Note("1", 0);
    report::TReport r = Build(model, data.Text());
    r.SavePdf(Dir() + "r.pdf");
    EXPECT_NE(PdfInfo(Dir() + "r.pdf").find(c.size), std::string::npos) << PdfInfo(Dir() + "r.pdf");
    auto files = r.SavePng(Dir() + "r.png");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(PngSize(files[0]), std::make_pair(c.pxW, c.pxH));
  }
}

// PNG: one file per page, the colours where the model puts them; PNG and JPEG
// pictures drawn in their frames; the same report twice gives the same bytes.
TEST_F(ReportOutput, PngPagesShowBoxesAndPictures) {
  WriteSolidPng(Dir() + "azul.png", 0, 0, 1);
  WriteSolidJpeg(Dir() + "verde.jpg", 0, 200, 0);
  const std::string body = R"(
    <band height="40">
      <box x="0" y="0" w="20" h="20" fill="#FF0000" border="0"/>
      <image x="30" y="0" w="20" h="20" src="azul.png" fit="stretch"/>
      <image x="60" y="0" w="20" h="20" src="{Params.Foto}"/>
      <image x="90" y="0" w="20" h="20" src="{Params.Nada}"/>
    </band>)";
  const std::string model = WriteModel(Dir(), ModelXml(std::string(body) + kItemsDetail));
  TPrintData data;
  data.Note("1", kFirstPageRows + 1);
  report::TReport r = Build(model, data.Text(), "Foto=" + Dir() + "verde.jpg");
  auto files = r.SavePng(Dir() + "out.png");
  ASSERT_EQ(files, (std::vector<std::string>{Dir() + "out-1.png", Dir() + "out-2.png"}));
  // The body starts below the 30 mm first-page header, inside the 10 mm margins.
  struct {
    double x, y;
    TRgb color;
  } points[] = {
      {20, 50, {255, 0, 0}}, {50, 50, {0, 0, 255}}, {80, 50, {0, 200, 0}}, {100, 50, {255, 255, 255}}};
  for (const auto& p : points) {
    TRgb c = PixelAt(files[0], p.x, p.y);
    EXPECT_NEAR(c.R, p.color.R, 8) << p.x;
    EXPECT_NEAR(c.G, p.color.G, 8) << p.x;
    EXPECT_NEAR(c.B, p.color.B, 8) << p.x;
  }
  const std::string first = ReadFileBytes(files[0]);
  Build(model, data.Text(), "Foto=" + Dir() + "verde.jpg").SavePng(Dir() + "again.png");
  EXPECT_EQ(ReadFileBytes(Dir() + "again-1.png"), first);
  // The PDF embeds the JPEG as it is.
  r.SavePdf(Dir() + "r.pdf");
  EXPECT_NE(RunCommand("pdfimages -list " + Quote(Dir() + "r.pdf")).Output.find("jpeg"), std::string::npos);
}

// Texts of one font and colour are written together: each still reads back
// whole and in the model's order, whatever its font, colour or script, and
// one without glyphs in the pinned fonts or written right to left is drawn
// as pango draws it.
TEST_F(ReportOutput, TextsReadBackWholeInModelOrder) {
  const struct {
    const char* Font;
    const char* Color;
    const char* Text;
  } texts[] = {
      {"val", "#000000", "AÇÚCAR São Paulo"},
      {"val", "#000000", "fluxo fiscal office"},
      {"cap", "#000000", "12.345,6789"},
      {"val", "#0000FF", "ÍNDICE azul"},
      {"val", "#000000", "漢字 depois"},
      {"val", "#000000", "שלום antes"},
      {"big", "#000000", "FIM"},
  };
  std::string body = R"(<band height="120">)";
  double y = 0;
  for (const auto& t : texts) {
    body += Format(R"(<text x="0" y="%s" w="190" h="15" font="%s" color="%s">%s</text>)",
                   {std::to_string(y), t.Font, t.Color, t.Text});
    y += 16;
  }
  body += "</band>";
  // Cell borders of consecutive rows continue one another.
  const std::string rows = R"(
    <detail dataset="DadosItens">
      <row height="5">
        <text x="1" y="0" w="30" h="5" font="val">{cProd}</text>
        <line x1="0" y1="0" x2="0" y2="5" width="0.3"/>
        <line x1="40" y1="0" x2="40" y2="5" width="0.3"/>
      </row>
    </detail>)";
  const std::string model = WriteModel(Dir(), ModelXml(body + rows));
  TPrintData data;
  data.Note("1", 6);
  report::TReport r = Build(model, data.Text());
  r.SavePdf(Dir() + "r.pdf");
  const std::string raw = RunCommand("pdftotext -raw " + Quote(Dir() + "r.pdf") + " -").Output;
  std::size_t at = 0;
  for (const char* w :
       {"EMITENTE", "EMPRESA", "NOTA 1", "FOLHA 1/1", "AÇÚCAR São Paulo", "fluxo fiscal office",
        "12.345,6789", "ÍNDICE azul", "depois", "antes", "FIM", "P0001", "P0006"}) {
    const std::size_t next = raw.find(w, at);
    ASSERT_NE(next, std::string::npos) << w << "\n" << raw;
    at = next + std::strlen(w);
  }
  const auto png = r.SavePng(Dir() + "r.png");
  ASSERT_EQ(png.size(), 1u);
  // Rows start at 160 mm (margin, header, band), 5 mm each: inside and on
  // their boundaries the borders are inked, between them the page is blank.
  for (double yy = 162.5; yy < 190; yy += 2.5) {
    EXPECT_LT(PixelAt(png[0], 10, yy).R, 128) << yy;
    EXPECT_LT(PixelAt(png[0], 50, yy).R, 128) << yy;
    EXPECT_EQ(PixelAt(png[0], 45, yy).R, 255) << yy;
  }
}

TEST_F(ReportOutput, PicturesThatCannotBeReadAreErrors) {
  WriteFileBytes(Dir() + "falso.png", "não é imagem");
  struct {
    const char* src;
    const char* message;
  } cases[] = {{"falta.png", "ilegível"}, {"falso.png", "formato desconhecido"}};
  for (const auto& c : cases) {
    const std::string model = WriteModel(
        Dir(), ModelXml(std::string("<band height=\"20\"><image x=\"0\" y=\"0\" w=\"20\" h=\"20\" src=\"") +
                        c.src + "\"/></band>"));
    TPrintData data;
    data.Note("1", 0);
    report::TReport r = Build(model, data.Text());
    std::string message = MessageOf<report::EkroReportException>([&] { r.SavePdf(Dir() + "r.pdf"); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(FileExists(Dir() + "r.pdf"));
  }
}

TEST_F(ReportOutput, HtmlHoldsThePagesTextsAndBars) {
  WriteSolidPng(Dir() + "azul.png", 0, 0, 1);
  const std::string body = R"(
    <band height="30">
      <barcode x="0" y="0" w="100" h="10">{Chave}</barcode>
      <image x="120" y="0" w="20" h="20" src="azul.png"/>
      <text x="0" y="12" w="100" h="5" font="val">A &lt; B &amp; {xNome}</text>
    </band>)";
  const std::string model = WriteModel(Dir(), ModelXml(std::string(body) + kItemsDetail));
  TPrintData data;
  data.Note("1", kFirstPageRows + 1);
  const std::string html = Dir() + "r.html";
  Build(model, data.Text()).SaveHtml(html);
  const std::string text = ReadFileBytes(html);
  EXPECT_EQ(Count(text, "<div class=\"p\""), 2);
  EXPECT_NE(text.find("FOLHA 1/2"), std::string::npos);
  EXPECT_NE(text.find("FOLHA 2/2"), std::string::npos);
  EXPECT_NE(text.find("A &lt; B &amp; Loja 1"), std::string::npos);
  EXPECT_NE(text.find("P0047"), std::string::npos);
  EXPECT_GT(Count(text, "<rect "), 20);
  EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(text.find('\x01'), std::string::npos);
}

// A shrinking cell shows the whole value however long, in a text and in a box
// value, where a plain cell of the same frame cuts it; past the model's least
// size the report stops naming the text instead of printing a part of it.
TEST_F(ReportOutput, ShrinkingTextsAreShownWholeOrRefused) {
  const std::string body = R"(
    <band height="30">
      <text x="0" y="0" w="8" h="4" font="val" wrap="false">{xNome}</text>
      <text x="10" y="0" w="20" h="4" font="val" align="right" shrink="true" min-size="1">{Chave}</text>
      <box x="35" y="0" w="24" h="8" caption="VALOR" caption-font="cap" font="val" shrink="true" min-size="1">{Nota}{Chave}</box>
      <text x="60" y="0" w="30" h="4" font="val" shrink="true" min-size="4">{xNome}</text>
    </band>)";
  const std::string model = WriteModel(Dir(), ModelXml(body));
  TPrintData data;
  data.Note("1", 0);
  const std::string chave = "35240312345678000195550010000000011000000010";
  const std::string pdf = Dir() + "r.pdf";
  report::TReport r = Build(model, data.Text());
  r.SavePdf(pdf);
  const std::string text = RunCommand("pdftotext -raw " + Quote(pdf) + " -").Output;
  EXPECT_NE(text.find(chave), std::string::npos) << text;
  EXPECT_NE(text.find("1" + chave), std::string::npos) << text;
  EXPECT_NE(text.find("Loja 1"), std::string::npos);  // fits: drawn at its size
  const std::string html = Dir() + "r.html";
  r.SaveHtml(html);
  // The HTML draws the key smaller than its 8 pt font.
  const std::string page = ReadFileBytes(html);
  const auto at = page.find(">" + chave + "<");
  ASSERT_NE(at, std::string::npos);
  const auto size = page.rfind("font-size:", at);
  EXPECT_LT(std::stod(page.substr(size + 10)), 4.0) << page.substr(size, 20);

  const std::string tight = WriteModel(
      Dir(),
      ModelXml(
          R"(<band height="5"><text x="0" y="0" w="8" h="4" font="val" shrink="true" min-size="6">{Chave}</text></band>)"),
      "t.rtm");
  const std::string message =
      MessageOf<report::EkroReportException>([&] { Build(tight, data.Text()).SavePdf(Dir() + "t.pdf"); });
  EXPECT_NE(message.find(chave), std::string::npos) << message;
  EXPECT_NE(message.find("6"), std::string::npos) << message;
}

}  // namespace
}  // namespace kro::test
