// Encodings and check digits of the utilities object; gzip and base64 output
// is checked by the system's own gzip and base64 programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// Runs the encoders and parsers of the utilities object on fixed tables and on bytes exchanged
// with command-line tools. Shell runs a command and returns its standard output as one string, so
// a test can compare it whole. A popen that fails or a non-zero status is written into that
// string, which makes the comparison fail rather than pass on partial output. Bytes meant for the
// tools go through files in Dir(), the folder that comes with TempDirTest. Bad input is expected
// to raise EkroVexaUtilsException, or EConvertError for date-times.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "<popen failed>";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  // pclose gives the wait status, not the exit code, so exit code 1 shows as 256. For a pipe it is
  // the status of the last command.
  if (rc != 0) out += "<exit " + std::to_string(rc) + ">";
  return out;
}

class VexaUtilsCodec : public test::TempDirTest {
 protected:
  TkroVexaUtils U;
};

TEST_F(VexaUtilsCodec, GzipAndBase64ReadBySystemTools) {
  const std::string note =
      ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml"));
  const std::string b64 = U.CompressBase64Gz(note);
  // The result has to stay on one line, unlike the wrapped text that base64 writes by default.
  EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);
  WriteFileBytes(Dir() + "note.b64", b64);
  EXPECT_EQ(Shell("base64 -d '" + Dir() + "note.b64' | gzip -dc"), note);

  WriteFileBytes(Dir() + "raw.gz", U.GZipString("abc"));
  EXPECT_EQ(Shell("gzip -dc '" + Dir() + "raw.gz'"), "abc");
  // The length 10 is needed because the text starts with a NUL byte. Without it the string would
  // be empty.
  WriteFileBytes(Dir() + "bin", std::string("\x00\xFF\x10 binary", 10));
  // -w0 turns off wrapping and the final line break, so the output can be compared directly.
  EXPECT_EQ(Shell("base64 -w0 '" + Dir() + "bin'"), U.EncodeBase64(std::string("\x00\xFF\x10 binary", 10)));

  // And the other way round: what gzip and base64 write, we read.
  WriteFileBytes(Dir() + "plain.xml", note);
  std::string fromTools = Shell("gzip -c '" + Dir() + "plain.xml' | base64");  // with line breaks
  EXPECT_EQ(U.DecompressBase64Gz(fromTools, true, ""), note);
  // With false as second argument the input is raw gzip bytes, not Base64. Shell appends by
  // length, so NUL bytes in the stream survive.
  EXPECT_EQ(U.DecompressBase64Gz(Shell("gzip -c '" + Dir() + "plain.xml'"), false, ""), note);
  // Two members, as "cat a.gz b.gz" gives.
  EXPECT_EQ(U.DecompressBase64Gz(U.EncodeBase64(U.GZipString("one ") + U.GZipString("two")), true, ""),
            "one two");
  // The save-as file receives the text.
  EXPECT_EQ(U.DecompressBase64Gz(b64, true, Dir() + "saved.xml"), note);
  EXPECT_EQ(ReadFileBytes(Dir() + "saved.xml"), note);
}

TEST_F(VexaUtilsCodec, Base64Cases) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  // Lengths 0 to 6 cover each remainder modulo 3. "f" leaves one byte and gets two padding signs,
  // "fo" leaves two and gets one, "foo" needs none.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(U.EncodeBase64(c.plain), c.encoded);
    EXPECT_EQ(U.DecodeBase64(c.encoded), c.plain);
  }
  // The last group has three characters, 18 bits, which are enough for the two bytes "ba".
  EXPECT_EQ(U.DecodeBase64("Zm9v\r\nYmE"), "fooba");  // line breaks and missing padding
  // In order: a character outside the alphabet, a lone character that holds just 6 bits, data
  // after padding, too much padding, and a full group followed by a lone character.
  for (const char* bad : {"Zm9v!", "Z", "Zg=a", "Zg===", "Zm9vY"})
    EXPECT_THROW(U.DecodeBase64(bad), EkroVexaUtilsException) << bad;
}

TEST_F(VexaUtilsCodec, DamagedOrOversizedCompressedDataIsRefused) {
  const std::string gz = U.GZipString(
      ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml")));
  // Half a stream lacks its end and the trailer with checksum and length, so the text decoded up
  // to there must not be returned.
  EXPECT_THROW(U.DecompressBase64Gz(U.EncodeBase64(gz.substr(0, gz.size() / 2)), true, ""),
               EkroVexaUtilsException);
  std::string flipped = gz;
  // The header stays intact and the damage sits in the compressed data, so it has to be found
  // while inflating or by the checksum at the end.
  flipped[flipped.size() / 2] ^= 0x55;
  EXPECT_THROW(U.DecompressBase64Gz(U.EncodeBase64(flipped), true, ""), EkroVexaUtilsException);
  EXPECT_THROW(U.DecompressBase64Gz("not base64 !", true, ""), EkroVexaUtilsException);
  // This is valid Base64, so the refusal has to come from the missing gzip header.
  EXPECT_THROW(U.DecompressBase64Gz(U.EncodeBase64("plain text"), true, ""), EkroVexaUtilsException);
  // Empty input is no error and gives empty text.
  EXPECT_EQ(U.DecompressBase64Gz("", true, ""), "");
  // Whatever follows a complete stream, another member aside.
  for (std::string tail : {std::string("<evil/>"), std::string(1, '\x1F'), std::string(8, '\0')})
    EXPECT_THROW(U.DecompressBase64Gz(U.EncodeBase64(gz + tail), true, ""), EkroVexaUtilsException)
        << tail.size();

  // A small payload that would inflate past the cap.
  const std::string bomb = U.CompressBase64Gz(std::string(kroVexaMaxInflatedSize + 1, '\0'));
  // The packed text is small, so a check on the input size would not stop it. The output has to be
  // counted while it grows.
  EXPECT_LT(bomb.size(), 200000u);
  // Caught by hand because the message matters: the word "limit" tells this refusal from one for
  // damaged data.
  try {
    U.DecompressBase64Gz(bomb, true, "");
    ADD_FAILURE() << "no exception";
  } catch (const EkroVexaUtilsException& e) {
    EXPECT_NE(e.Message().find("limit"), std::string::npos) << e.Message();
  }
  // The cap itself is still accepted. Together with the case above this fixes the border between
  // kroVexaMaxInflatedSize and one byte more.
  EXPECT_EQ(
      U.DecompressBase64Gz(U.CompressBase64Gz(std::string(kroVexaMaxInflatedSize, 'a')), true, "").size(),
      kroVexaMaxInflatedSize);
}

TEST_F(VexaUtilsCodec, Sha1PublishedVectors) {
  // Base64 is taken of the 20 raw digest bytes, not of their hex text, which gives 28 characters
  // with one padding sign.
  EXPECT_EQ(U.HashSha1Base64("abc"),
            "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");  // a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d
  EXPECT_EQ(U.HashSha1Base64(""), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
  // These 56 bytes no longer fit one 64-byte block together with the SHA-1 padding, so a second
  // block is hashed.
  EXPECT_EQ(U.HashSha1Base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "hJg+RBw70m66rkqh+VEp5eVGcPE=");
}

TEST_F(VexaUtilsCodec, XsdDateTimesKeepTheirOffset) {
  using std::chrono::minutes;
  TDateTime dt = U.XsdDateTimeToDateTime("2021-03-09T14:05:33-03:00");
  EXPECT_EQ(dt.Offset(), minutes(-180));
  // Equality compares the instant: 14:05:33 at -03:00 is 17:05:33 at offset zero. Hour() still
  // gives the local 14.
  EXPECT_EQ(dt, TDateTime::Encode(2021, 3, 9, 17, 5, 33));
  EXPECT_EQ(dt.Hour(), 14);
  EXPECT_EQ(DateTimeToXsd(dt), "2021-03-09T14:05:33-03:00");
  TDateTime z = U.XsdDateTimeToDateTime("2021-12-31T23:59:59.250Z");
  EXPECT_EQ(z.Offset(), minutes(0));
  EXPECT_EQ(z.MilliSecond(), 250);
  // Blanks at both ends are ignored. Midnight at +05:30 is 18:30 of the day before in UTC.
  TDateTime plus = U.XsdDateTimeToDateTime(" 2020-02-29T00:00:00+05:30 ");
  EXPECT_EQ(plus, TDateTime::Encode(2020, 2, 28, 18, 30, 0));
  TDateTime dateOnly = U.XsdDateTimeToDateTime("2020-02-29-02:00");
  EXPECT_EQ(dateOnly.Day(), 29);
  EXPECT_EQ(dateOnly.Offset(), minutes(-120));
  TDateTime local = U.XsdDateTimeToDateTime("2021-06-01T10:00:00");
  EXPECT_EQ(local.Hour(), 10);
  // Empty text gives the default TDateTime instead of an error.
  EXPECT_EQ(U.XsdDateTimeToDateTime(""), TDateTime());
  // In order: a day that does not exist, hour 24, month and day of one digit, an offset without
  // colon, a blank in place of the T, a word, and a character left over at the end.
  for (const char* bad :
       {"2021-02-30T00:00:00-03:00", "2021-03-09T24:00:00Z", "2021-3-9", "2021-03-09T14:05-0300",
        "2021-03-09 14:05:33", "hoje", "2021-03-09T14:05:33-03:00x"})
    EXPECT_THROW(U.XsdDateTimeToDateTime(bad), EConvertError) << bad;
}

TEST_F(VexaUtilsCodec, CnpjAndCpfCheckDigits) {
  struct Case {
    const char* text;
    bool valid;
  };
  // For 112223330001 the weighted sum is 102, remainder 3 modulo 11, so the first digit is 11 - 3
  // = 8. With that 8 included the sum is 120, remainder 10, and the second digit is 1. The endings
  // 82 and 91 break one digit or both. Fourteen zeros would pass this arithmetic and need a
  // refusal of their own.
  const Case cnpjs[] = {
      {"11222333000181", true},   {"11.222.333/0001-81", true}, {"06117473000150", true},
      {"75335849000115", true},   {"11222333000182", false},    {"11222333000191", false},
      {"00000000000000", false},  {"11111111111111", false},    {"1122233300018", false},
      {"112223330001811", false}, {"1122233300018a", false},    {"", false},
  };
  for (const Case& c : cnpjs) EXPECT_EQ(U.ValidateCNPJ(c.text), c.valid) << c.text;
  // For 529982247 the sums are 295 and 347, remainders 9 and 6, giving the digits 2 and 5. Eleven
  // ones satisfy the same arithmetic, so repeated digits have to be refused separately.
  const Case cpfs[] = {
      {"52998224725", true},
      {"529.982.247-25", true},
      {"11144477735", true},
      {"52998224724", false},
      {"52998224715", false},
      {"11111111111", false},
      {"00000000000", false},
      {"5299822472", false},
      {"529982247250", false},
      {"5299822472x", false},
      {"", false},
  };
  for (const Case& c : cpfs) EXPECT_EQ(U.ValidateCPF(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kro
