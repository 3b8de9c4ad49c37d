// Encodings of TkroVexaUtils: gzip (zlib), base64 and SHA-1 (OpenSSL), XSD
// date-times, and the CNPJ/CPF check digits.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

namespace {

// zlib may leave msg null, for instance when the init call itself fails; the numeric code then
// stands in, so -4 reads "zlib error -4".
std::string ZlibMessage(const z_stream& zs, int rc) {
  return zs.msg ? std::string(zs.msg) : Format("zlib error %d", {rc});
}

// Callers run this before narrowing a length to zlib's uInt or OpenSSL's int; a length of exactly
// INT_MAX still passes.
void CheckIntSize(std::size_t n, const char* what) {
  if (n > static_cast<std::size_t>(INT_MAX))
    throw EkroVexaUtilsException(Format("%s: text too large", {what}));
}

std::string Inflate(const std::string& aCompressed, std::size_t aLimit) {
  // Decodes in 64 KiB steps until the last member ends with no input left. The caller has to check
  // the size first, as avail_in is narrowed below. Empty input counts as truncated.
  z_stream zs{};
  int rc = inflateInit2(&zs, 15 + 32);  // gzip or zlib header
  if (rc != Z_OK) throw EkroVexaUtilsException("Could not start decompression: " + ZlibMessage(zs, rc));
  // Declared once the init has succeeded, so that inflateEnd runs on the return and on every throw
  // below.
  struct TEnd {
    z_stream* p;
    ~TEnd() { inflateEnd(p); }
  } end{&zs};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aCompressed.data()));
  zs.avail_in = static_cast<uInt>(aCompressed.size());
  std::string out;
  char chunk[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR means that no progress was possible, not that the data is bad; it is let through
    // here and judged at the foot of the loop.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw EkroVexaUtilsException("Compressed data is damaged: " + ZlibMessage(zs, rc));
    std::size_t produced = sizeof chunk - zs.avail_out;
    // Tested before the append, so out stays within aLimit; exactly aLimit bytes are accepted.
    // With a limit of 100000, a first full chunk gives 65536 and a second would give 131072, which
    // throws.
    if (out.size() + produced > aLimit)
      throw EkroVexaUtilsException(
          Format("Compressed data inflates beyond the limit of %d bytes", {static_cast<long long>(aLimit)}));
    out.append(chunk, produced);
    if (rc == Z_STREAM_END) {
      // Another gzip member may follow, as gzip itself writes them.
      if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
        // The reset keeps next_in and avail_in, so decoding goes on at the next member. out is not
        // cleared: the members' texts are joined and the limit counts their sum.
        inflateReset(&zs);
        continue;
      }
      // Bytes after the stream are no part of it: what else they carry is unknown.
      if (zs.avail_in > 0)
        throw EkroVexaUtilsException(Format("Compressed data is followed by %d bytes that are not part of it",
                                            {static_cast<long long>(zs.avail_in)}));
      return out;
    }
    // Input ran out before the end of the stream. Without this test the loop would spin, since
    // further calls would produce nothing either.
    if (rc == Z_BUF_ERROR && produced == 0) throw EkroVexaUtilsException("Compressed data is truncated");
  }
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Digits of a CNPJ or CPF; the usual punctuation is allowed, anything else
// makes the text invalid.
bool DocumentDigits(const std::string& aText, std::string& aDigits) {
  // Punctuation is skipped wherever it stands, and the length is left to the caller. On false,
  // aDigits holds what was read before the bad character.
  aDigits.clear();
  for (char c : Trim(aText)) {
    if (c >= '0' && c <= '9') {
      aDigits += c;
    } else if (c != '.' && c != '-' && c != '/') {
      return false;
    }
  }
  return true;
}

// Repeated digits can satisfy the check-digit sums: eleven ones give 54 and 65, both 10 mod 11,
// hence check digits 1 and 1. The callers refuse them with this, after testing the length.
bool AllSame(const std::string& s) { return s.find_first_not_of(s[0]) == std::string::npos; }

// Check digit of the first n digits with the given weights (mod 11).
int Mod11Digit(const std::string& d, const int* weights, std::size_t n) {
  // d must hold at least n characters, all of them '0' to '9', and weights at least n entries.
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (d[i] - '0') * weights[i];
  int r = sum % 11;
  // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
  return r < 2 ? 0 : 11 - r;
}

}  // namespace

std::string TkroVexaUtils::GZipString(const std::string& aText) {
  InitVexaLibraries();
  z_stream zs{};
  // 15 is the largest window (32 KiB); adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  int rc = deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EkroVexaUtilsException("Could not start compression: " + ZlibMessage(zs, rc));
  struct TEnd {
    z_stream* p;
    ~TEnd() { deflateEnd(p); }
  } end{&zs};
  CheckIntSize(aText.size(), "GZipString");
  // deflateBound needs the initialised stream. It gives the worst-case size, which lets a single
  // Z_FINISH call complete; empty text still yields a whole gzip stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(aText.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aText.data()));
  zs.avail_in = static_cast<uInt>(aText.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) throw EkroVexaUtilsException("Compression failed: " + ZlibMessage(zs, rc));
  out.resize(zs.total_out);
  return out;
}

std::string vexa::Base64(std::string_view aBytes) {
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes. 20
  // bytes reserve 4 * 7 + 1 = 29, and the resize drops the NUL to leave 28.
  std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string TkroVexaUtils::EncodeBase64(const std::string& aBytes) {
  InitVexaLibraries();
  if (aBytes.empty()) return {};
  CheckIntSize(aBytes.size(), "EncodeBase64");
  return vexa::Base64(aBytes);
}

std::string TkroVexaUtils::DecodeBase64(const std::string& aText) {
  InitVexaLibraries();
  std::string clean;
  clean.reserve(aText.size());
  std::size_t padding = 0;
  for (char c : aText) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Once a '=' is counted, the next alphabet character fails the test below, so padding can
      // stand only at the end.
      ++padding;
    } else if (!IsBase64Char(c) || padding) {
      throw EkroVexaUtilsException("The text is not valid base64");
    }
    clean += c;
  }
  if (clean.empty()) return {};
  if (padding > 2) throw EkroVexaUtilsException("The text is not valid base64");
  std::size_t data = clean.size() - padding;
  // One character left over carries 6 bits, too few for a byte; two or three left over give one or
  // two bytes.
  if (data % 4 == 1) throw EkroVexaUtilsException("The text is not valid base64");
  // Padding may be left out by the writer.
  clean.resize(data);
  while (clean.size() % 4) clean += '=';
  // Counted afresh, because the padding is now what the length calls for and not what was written:
  // "QQ", "QQ=" and "QQ==" all end here as "QQ==" with 2.
  padding = clean.size() - data;
  CheckIntSize(clean.size(), "DecodeBase64");
  std::string out(clean.size() / 4 * 3, '\0');
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw EkroVexaUtilsException("The text is not valid base64");
  // EVP_DecodeBlock counts padding as zero bytes, so n is a multiple of 3. "QQ==" returns 3, and
  // taking off 2 leaves the single byte "A".
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string TkroVexaUtils::CompressBase64Gz(const std::string& aText) {
  return EncodeBase64(GZipString(aText));
}

std::string TkroVexaUtils::DecompressBase64Gz(const std::string& aSource, bool aFlag,
                                              const std::string& aExtra) {
  InitVexaLibraries();
  // aFlag: the source is base64 text (otherwise the gzip bytes themselves);
  // aExtra: a file that also receives the inflated text.
  std::string compressed = aFlag ? DecodeBase64(aSource) : aSource;
  // Empty input gives empty text; Inflate would report it as truncated.
  if (compressed.empty()) return {};
  CheckIntSize(compressed.size(), "DecompressBase64Gz");
  std::string text = ToUtf8(Inflate(compressed, kroVexaMaxInflatedSize));
  // Written after the whole stream has inflated, so damaged data throws before the file is
  // touched.
  if (!aExtra.empty()) SaveToFileUtf8(text, aExtra);
  return text;
}

std::string TkroVexaUtils::HashSha1Base64(const std::string& aText) {
  InitVexaLibraries();
  // The raw 20 digest bytes are encoded, not their hex form, so the result has 28 characters.
  unsigned char digest[SHA_DIGEST_LENGTH];
  unsigned int len = 0;
  if (!EVP_Digest(aText.data(), aText.size(), digest, &len, EVP_sha1(), nullptr))
    throw EkroVexaUtilsException("SHA-1 digest failed");
  return EncodeBase64(std::string(reinterpret_cast<char*>(digest), len));
}

TDateTime TkroVexaUtils::XsdDateTimeToDateTime(const std::string& aText) {
  InitVexaLibraries();
  const std::string s = Trim(aText);
  if (s.empty()) return TDateTime();
  auto fail = [&]() -> TDateTime { throw EConvertError(Format("Invalid XSD date-time: %s", {aText})); };
  std::size_t i = 0;
  // Reads a field of fixed width at i and moves i only on success. "7:" read as two digits stops
  // after one character and fails, so the hour has to be written "07".
  auto number = [&](std::size_t digits, int& value) {
    if (i + digits > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + digits, value);
    if (ec != std::errc() || p != s.data() + i + digits) return false;
    i += digits;
    return true;
  };
  auto expect = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!number(4, year) || !expect('-') || !number(2, month) || !expect('-') || !number(2, day)) return fail();
  if (i < s.size() && s[i] == 'T') {
    ++i;
    if (!number(2, hour) || !expect(':') || !number(2, minute)) return fail();
    if (i < s.size() && s[i] == ':' && (++i, !number(2, second))) return fail();
    if (i < s.size() && s[i] == '.') {
      ++i;
      std::size_t start = i;
      int scale = 100;
      // The scale runs 100, 10, 1, 0, so digits after the third add nothing: ".1239" gives 100 +
      // 20 + 3 = 123 ms, cut and not rounded.
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ms += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
      }
      if (i == start) return fail();
    }
  }
  bool hasOffset = false;
  std::chrono::minutes offset{0};
  if (i < s.size()) {
    hasOffset = true;
    if (s[i] == 'Z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int sign = s[i] == '-' ? -1 : 1;
      ++i;
      int oh = 0, om = 0;
      if (!number(2, oh) || !expect(':') || !number(2, om) || oh > 14 || om > 59) return fail();
      // The sign covers hours and minutes alike: "-03:30" gives -(3 * 60 + 30) = -210 minutes.
      offset = std::chrono::minutes(sign * (oh * 60 + om));
    } else {
      return fail();
    }
  }
  // Text left after the offset fails here, as do hour 24 and second 60.
  if (i != s.size() || hour > 23 || minute > 59 || second > 59 || !TDateTime::IsValidDate(year, month, day))
    return fail();
  if (!hasOffset) {
    // No offset written: the machine's local time.
    TDateTime asUtc = TDateTime::Encode(year, month, day, hour, minute, second, ms);
    offset = LocalUtcOffset(asUtc.Utc());
    offset = LocalUtcOffset(asUtc.Utc() - offset);
  }
  return TDateTime::Encode(year, month, day, hour, minute, second, ms, offset);
}

bool TkroVexaUtils::ValidateCNPJ(const std::string& aCNPJ) {
  InitVexaLibraries();
  std::string d;
  // The length test protects the indexing below. For 12345678000195 the first sum is 222,
  // remainder 2, digit 9; the second sum includes that 9 and is 237, remainder 6, digit 5.
  if (!DocumentDigits(aCNPJ, d) || d.size() != 14 || AllSame(d)) return false;
  static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  return Mod11Digit(d, w1, 12) == d[12] - '0' && Mod11Digit(d, w2, 13) == d[13] - '0';
}

bool TkroVexaUtils::ValidateCPF(const std::string& aCPF) {
  InitVexaLibraries();
  std::string d;
  // For 12345678909 the first sum is 210, remainder 1, so the digit is 0; the second is 255,
  // remainder 2, so the digit is 9.
  if (!DocumentDigits(aCPF, d) || d.size() != 11 || AllSame(d)) return false;
  static const int w1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  return Mod11Digit(d, w1, 9) == d[9] - '0' && Mod11Digit(d, w2, 10) == d[10] - '0';
}

}  // namespace kro
