/*
 * Builds the text of a notification mail: headers made single-line by headerValue, a Date from
 * formatMailDate, and a multipart frame whose one HTML part is quoted-printable.
 * encodeQuotedPrintable splits the body at its line breaks and hands each line to
 * appendEncodedLine. dotStuff is a separate step for the SMTP DATA section, applied to a finished
 * message.
 */
#include "mail/mime_message.hpp"

#include <fmt/format.h>

#include <ctime>

#include "util/strings.hpp"

namespace mail {
namespace {
constexpr std::size_t kMaxEncodedLine = 76;  // soft breaks keep each line within this

void appendEncodedLine(std::string& out, std::string_view line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string current;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    std::string token;
    // Written as =XX: "=", control bytes other than tab, bytes above 126, and a blank or tab that
    // is the line's last byte. For example, UTF-8 "é" becomes "=C3=A9".
    if (byte == '=' || (byte < 32 && byte != '\t') || byte > 126 || ((byte == ' ' || byte == '\t') && last))
      token = {'=', kHex[byte >> 4], kHex[byte & 15]};
    else
      token.assign(1, static_cast<char>(byte));
    // keep room for the "=" of a soft break, except on the line's last token
    const std::size_t limit = last ? kMaxEncodedLine : kMaxEncodedLine - 1;
    // A token is never split, so an =XX stays whole. Example: 80 plain bytes give 75 bytes plus
    // "=" on the first line, then the last 5 on the next.
    if (current.size() + token.size() > limit) {
      out += current;
      out += "=\r\n";
      current.clear();
    }
    current += token;
  }
  out += current;
}
}  // namespace

std::string encodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!first) out += "\r\n";
    first = false;
    appendEncodedLine(out, line);
    if (end == std::string_view::npos) break;
    // CR LF counts as one break and a lone CR or LF as one each, so "a\r\r" gives "a\r\n\r\n".
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    // Stopping here means a text ending in a break gets one CR LF and no empty line after it; an
    // empty text gives "".
    if (start == text.size()) {  // a final line break
      out += "\r\n";
      break;
    }
  }
  return out;
}

std::string headerValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool inBreak = false;
  for (char c : value) {
    if (c == '\r' || c == '\n') {
      if (!inBreak) out.push_back(' ');
      inBreak = true;
    } else {
      out.push_back(c);
      inBreak = false;
    }
  }
  return out;
}

std::string formatMailDate(std::chrono::system_clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r gives UTC, and the names come from the fixed tables, so epoch 0 reads "Thu, 01 Jan
  // 1970 00:00:00 +0000".
  gmtime_r(&seconds, &tm);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} +0000", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string buildMimeMessage(const std::string& sender, const std::vector<std::string>& recipients,
                             const std::string& subject, const std::string& htmlBody) {
  return buildMimeMessage(sender, recipients, subject, htmlBody, std::chrono::system_clock::now());
}

std::string buildMimeMessage(const std::string& sender, const std::vector<std::string>& recipients,
                             const std::string& subject, const std::string& htmlBody,
                             std::chrono::system_clock::time_point now) {
  const auto epochSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The boundary contains "=_". Quoted-printable output never holds that, because a literal "=" is
  // always followed by two hex digits or a line break, so no body line can match the boundary.
  const std::string boundary = "----=_NextPart_000_" + std::to_string(epochSeconds);
  std::string m;
  m.reserve(htmlBody.size() * 11 / 10 + 512);
  m += "From: " + headerValue(sender) + "\r\n";
  m += "To: " + headerValue(util::join(recipients, ", ")) + "\r\n";
  m += "Subject: " + headerValue(subject) + "\r\n";
  m += "Date: " + formatMailDate(now) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
  m += "\r\nThis is a multi-part message in MIME format.\r\n\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/html; charset=\"utf-8\"\r\n";
  m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  m += encodeQuotedPrintable(htmlBody);
  m += "\r\n\r\n";
  m += "--" + boundary + "--\r\n";
  return m;
}

std::string dotStuff(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 16);
  bool lineStart = true;
  for (char c : message) {
    // A dot at the very start and after each LF is doubled, so ".\r\n" becomes "..\r\n"; a CR
    // alone does not start a line here.
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace mail
