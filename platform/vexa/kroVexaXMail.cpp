// E-mail through libcurl's SMTP: always over TLS, UTF-8 subject and body,
// attachments as base64 MIME parts, BCC only in the envelope.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

namespace {


// Checks a mail request, builds the complete message in memory and uploads it through libcurl in
// one blocking transfer. SendMail validates first because BuildMimeMessage copies addresses into
// the headers as they stand; the subject and attachment names get their own encoding on the way.
// ReadMessage then feeds the finished text to libcurl piece by piece through a TReader. The
// message, the reader and the recipient list must stay alive until the transfer returns. Failures
// found here are thrown as EkroVexaException by way of Fail.
[[noreturn]] void Fail(const std::string& aMessage) { throw EkroVexaException(aMessage); }

std::string Base64(const std::string& aBytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 5 bytes of input need 4 * ((5
  // + 2) / 3) + 1 = 9, and the resize below cuts the result back to 8.
  std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Base64 in lines of 76 characters, as MIME wants.
std::string Base64Lines(const std::string& aBytes) {
  std::string b64 = Base64(aBytes), out;
  // The last line gets its CRLF too, and the boundary line that may follow relies on it. 100 bytes
  // give 136 characters, written as lines of 76 and 60; empty input gives no line at all.
  for (size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

bool IsAscii(const std::string& s) {
  // The bytes are read as unsigned char; as signed values those from 0x80 up would be negative and
  // pass for ASCII.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// A header text: line breaks would start new headers, so they become blanks.
std::string OneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// RFC 2047 encoded-words of 60 characters, one a line, so that the header's
// lines stay under 76; a UTF-8 character is never split.
std::string EncodedWords(const std::string& aText) {
  std::string text = OneLine(aText);
  // ASCII text containing "=?" is encoded as well, since a mail reader could take it for an
  // encoded-word and decode it.
  if (IsAscii(text) && text.find("=?") == std::string::npos) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // 36 bytes become 48 base64 characters without padding, and the 12 characters of the wrapper
    // make 60. If a two-byte character sits at offsets 35 and 36, the cut moves back to 35 and the
    // character goes whole into the next word.
    size_t end = std::min(text.size(), i + 36);
    while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // CRLF and a blank continue the header. Readers drop the white space between adjacent
    // encoded-words, so the pieces join without a gap.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// Gives two lower-case digits per random byte, so 12 bytes make 24 characters.
std::string RandomHex(size_t aBytes) {
  std::string raw(aBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(aBytes)) != 1)
    Fail("Falha ao gerar identificador da mensagem");
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The day and month names are fixed English ones, as mail headers require, whatever the locale of
// the process.
std::string RfcDate(const TDateTime& dt) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The offset is handled in minutes. The sign is taken before the value is made positive, so -180
  // prints as -0300 and 330 as +0530.
  long offset = static_cast<long>(dt.Offset().count());
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[dt.DayOfWeek() - 1],
                dt.Day(), months[dt.Month() - 1], dt.Year(), dt.Hour(), dt.Minute(), dt.Second(), sign,
                offset / 60, offset % 60);
  return buf;
}

std::string ContentTypeOf(const std::string& aFile) {
  // Lower-casing lets .XML and .xml match alike; an extension not listed falls through to the
  // generic binary type.
  std::string ext = LowerCase(ExtractFileExt(aFile));
  if (ext == ".xml") return "application/xml";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

// filename parameter: plain when it is safe ASCII, RFC 2231 otherwise.
std::string FileNameParams(const std::string& aName) {
  // A quote or backslash would end or escape the quoted form and a line break would end the
  // header, so such names take the percent-encoded form.
  bool plain = IsAscii(aName) && aName.find_first_of("\"\\\r\n;") == std::string::npos;
  if (plain) return ";\r\n filename=\"" + aName + "\"";
  std::string encoded;
  static const char* digits = "0123456789ABCDEF";
  for (unsigned char c : aName) {
    if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
      encoded += static_cast<char>(c);
    } else {
      // Encoding works byte by byte on the UTF-8 text: a blank becomes %20 and é, two bytes long,
      // becomes %C3%A9.
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return ";\r\n filename*=UTF-8''" + encoded;
}

// Tests only the shape. Blanks, control characters, brackets and list separators are refused
// because the address is later placed in header lists and between angle brackets.
bool ValidAddress(const std::string& a) {
  if (a.empty() || a.find('@') == std::string::npos || a.front() == '@' || a.back() == '@') return false;
  for (unsigned char c : a)
    if (c <= ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == 0x7F) return false;
  return true;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Read position over a message it doesn't own; the string must outlive the transfer and stay
// unchanged during it.
struct TReader {
  const std::string* Data;
  size_t Pos = 0;
};

// libcurl calls this repeatedly with a buffer of size * count bytes. With 100000 bytes to send and
// a buffer of 65536, the calls return 65536, then 34464, then 0, which means the end.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<TReader*>(user);
  size_t n = std::min(size * count, r->Data->size() - r->Pos);
  std::memcpy(buffer, r->Data->data() + r->Pos, n);
  r->Pos += n;
  return n;
}

}  // namespace

// Boundary, date and message id come from the caller, so the result depends only on the arguments
// and the content of the attached files. BCC addresses are deliberately absent from the headers
// written here.
std::string BuildMimeMessage(const TMailMessage& m, const std::string& aBoundary, const std::string& aDate,
                             const std::string& aMessageId) {
  std::string out;
  out += "Date: " + aDate + "\r\n";
  out += "From: " + m.From + "\r\n";
  out += "To: " + Join(m.To) + "\r\n";
  if (!m.CC.empty()) out += "Cc: " + Join(m.CC) + "\r\n";
  out += "Message-ID: <" + aMessageId + ">\r\n";
  out += "Subject: " + EncodedWords(m.Subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  // This block starts with header lines, so it can either finish the main header or stand as the
  // first part of a multipart body.
  std::string textPart = std::string("Content-Type: ") + (m.Html ? "text/html" : "text/plain") +
                         "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(m.Body);
  if (m.Attachments.empty()) return out + textPart;
  out += "Content-Type: multipart/mixed; boundary=\"" + aBoundary + "\"\r\n\r\n";
  // The boundary can't turn up inside a part's content: the base64 alphabet has no hyphen, and the
  // delimiter starts with two.
  out += "--" + aBoundary + "\r\n" + textPart;
  for (const auto& file : m.Attachments) {
    std::string name = ExtractFileName(file);
    out += "--" + aBoundary + "\r\n";
    out += "Content-Type: " + ContentTypeOf(file) + "\r\n";
    out += "Content-Disposition: attachment" + FileNameParams(name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Each attachment is read and encoded whole, so memory use grows with the total size of the
    // files.
    out += Base64Lines(ReadFileBytes(file));
  }
  // The two closing hyphens mark the end of the last part.
  out += "--" + aBoundary + "--\r\n";
  return out;
}

void SendMail(const TMailMessage& m) {
  InitLibraries();
  if (m.Server.empty()) Fail("Servidor SMTP não informado");
  // The server name becomes part of a URL, where these characters would change which host or path
  // is meant.
  if (m.Server.find_first_of(" /\\@\r\n") != std::string::npos) Fail("Servidor SMTP inválido: " + m.Server);
  if (m.From.empty()) Fail("E-mail do remetente não informado");
  if (m.To.empty()) Fail("Endereço de e-mail do destinatário não informado");
  for (const auto* list : {&m.To, &m.CC, &m.BCC})
    for (const auto& a : *list)
      if (!ValidAddress(a)) Fail("Endereço de e-mail inválido: " + OneLine(a));
  if (!ValidAddress(m.From)) Fail("E-mail do remetente inválido: " + OneLine(m.From));
  for (const auto& file : m.Attachments)
    if (!FileExists(file)) Fail("Arquivo anexo não encontrado: " + file);
  if (m.Authentication && m.Login.empty()) Fail("Usuário do servidor SMTP não informado");

  // Port 465 speaks TLS from the start; any other port must offer STARTTLS.
  int port = m.Port > 0 ? m.Port : 587;
  // More than one colon means an IPv6 address, which a URL needs in brackets: ::1 becomes [::1].
  std::string host = std::count(m.Server.begin(), m.Server.end(), ':') > 1 ? "[" + m.Server + "]" : m.Server;
  std::string url = (port == 465 ? "smtps://" : "smtp://") + host + ":" + IntToStr(port);
  std::string where = m.Server + ":" + IntToStr(port);

  // The address check above guarantees an @ here, so the domain can be cut out without another
  // test.
  std::string domain = m.From.substr(m.From.find('@') + 1);
  std::string message =
      BuildMimeMessage(m, "kroNFe-" + RandomHex(12), RfcDate(Now()), RandomHex(16) + "@" + domain);

  std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
  if (!c) Fail("Falha ao iniciar a conexão SMTP");
  // Starts out empty, so that after a failure an empty buffer shows libcurl left no detail and the
  // general text for the code is used.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With this level libcurl gives up when the server offers no TLS, before any login or message is
  // sent.
  curl_easy_setopt(c.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  // The limit covers the whole transfer; connecting has the same limit but also uses up this one.
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, m.TimeoutMs);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, m.TimeoutMs);
  TTlsSetup tls{true, m.CABundle, nullptr};
  SetupTls(c.get(), tls);
  if (m.Authentication) {
    curl_easy_setopt(c.get(), CURLOPT_USERNAME, m.Login.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PASSWORD, m.Password.c_str());
  }
  std::string from = "<" + m.From + ">";
  curl_easy_setopt(c.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* raw = nullptr;
  for (const auto* list : {&m.To, &m.CC, &m.BCC})
    for (const auto& a : *list) raw = curl_slist_append(raw, ("<" + a + ">").c_str());
  std::unique_ptr<curl_slist, SlistFree> recipients(raw);
  // libcurl keeps the pointer and doesn't copy the list, so the owner above must live past the
  // transfer.
  curl_easy_setopt(c.get(), CURLOPT_MAIL_RCPT, recipients.get());
  TReader reader{&message};
  curl_easy_setopt(c.get(), CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(c.get(), CURLOPT_READDATA, &reader);
  curl_easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  CURLcode rc = curl_easy_perform(c.get());
  if (rc == CURLE_OPERATION_TIMEDOUT)
    Fail(Format("Tempo limite de %d ms esgotado no envio de e-mail por %s", {m.TimeoutMs, where}));
  if (rc != CURLE_OK)
    Fail("Falha ao enviar e-mail por " + where + ": " +
         (*errorBuffer ? errorBuffer : curl_easy_strerror(rc)));
}

}  // namespace kro::vexax
