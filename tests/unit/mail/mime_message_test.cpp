/*
 * Checks the pieces that turn an HTML body into a mail message: quoted-printable encoding with
 * CRLF line ends and lines of at most 76 characters, the full multipart message, header values
 * that stay on one line, English dates, dot stuffing, and the file name of a saved copy. A small
 * local decoder reverses the encoding so that round trips can be compared.
 */
#include "mail/mime_message.hpp"

#include <gtest/gtest.h>

#include "mail/email_sender.hpp"
#include "util/strings.hpp"

namespace {
using namespace std::chrono;

// A plain RFC 2045 decoder, to check that what we encode comes back unchanged.
std::string decodeQuotedPrintable(const std::string& encoded) {
  std::string out;
  // Each escape uses three characters: the '=' and two more, either a CRLF soft break or two hex
  // digits.
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '=') {
      out.push_back(encoded[i]);
    } else if (encoded.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;  // soft line break
    } else {
      out.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

TEST(QuotedPrintable, EncodesByRfc2045) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain <b>text</b>", "plain <b>text</b>"},
      {"a=b", "a=3Db"},
      {"naïve ✓", "na=C3=AFve =E2=9C=93"},
      {"trailing blank \nnext", "trailing blank=20\r\nnext"},
      {"trailing tab\t", "trailing tab=09"},
      {"inner\ttab", "inner\ttab"},
      {"a\r\nb\rc\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
      {".\n..", ".\r\n.."},
      {"\x01\x7f", "=01=7F"},
      {std::string(76, 'x'), std::string(76, 'x')},
      {std::string(77, 'x'), std::string(75, 'x') + "=\r\n" + "xx"},
      {std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(mail::encodeQuotedPrintable(input), expected) << input;
}

TEST(QuotedPrintable, RoundTripsWithShortLines) {
  std::string text = "<p>Größe = 5</p>\n";
  for (int i = 0; i < 40; ++i) text += "é=. ";
  // A run of 300 '=' means 900 encoded bytes, which forces many soft breaks, each placed between
  // two escapes.
  text += "\n" + std::string(300, '=') + "\n\n.end";
  const std::string encoded = mail::encodeQuotedPrintable(text);
  for (const auto& line : util::splitLines(encoded)) EXPECT_LE(line.size(), 76u) << line;
  // The decoder restores CRLF for every original line end, so the expected text is the input with
  // each LF turned into CRLF.
  EXPECT_EQ(decodeQuotedPrintable(encoded), util::replaceAll(text, "\n", "\r\n"));
}

TEST(MimeMessage, BuildsTheWholeMessage) {
  const auto at = sys_seconds{seconds{1767323045}};  // Fri, 02 Jan 2026 03:04:05 UTC
  // The boundary is built from the send time in seconds, so a fixed time gives fixed text.
  const std::string message =
      mail::buildMimeMessage("velmora@example.test", {"a@example.test", "b@example.test"}, "Backup: sw1 / ok",
                             "<p>5 = 5</p>\n.", at);
  // The body's lone '.' stays single here; doubling it is left to dotStuff.
  EXPECT_EQ(message,
            "From: velmora@example.test\r\n"
            "To: a@example.test, b@example.test\r\n"
            "Subject: Backup: sw1 / ok\r\n"
            "Date: Fri, 02 Jan 2026 03:04:05 +0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/alternative; boundary=\"----=_NextPart_000_1767323045\"\r\n"
            "\r\n"
            "This is a multi-part message in MIME format.\r\n"
            "\r\n"
            "------=_NextPart_000_1767323045\r\n"
            "Content-Type: text/html; charset=\"utf-8\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "<p>5 =3D 5</p>\r\n"
            ".\r\n"
            "\r\n"
            "------=_NextPart_000_1767323045--\r\n");
}

TEST(MimeMessage, HeaderValuesStayOnOneLine) {
  // Any run of CR and LF becomes a single space, so a value cannot start a new header.
  EXPECT_EQ(mail::headerValue("a\r\nBcc: x@y"), "a Bcc: x@y");
  EXPECT_EQ(mail::headerValue("a\n\n\rb\rc"), "a b c");
  // The From, To and Subject values all pass through the same one-line filter.
  const std::string message = mail::buildMimeMessage("f@x\r\nX-Evil: 1", {"t@x\nCc: y@z"}, "s\r\n\r\nbody", "b");
  EXPECT_NE(message.find("From: f@x X-Evil: 1\r\nTo: t@x Cc: y@z\r\nSubject: s body\r\nDate: "), std::string::npos);
}

TEST(MimeMessage, DatesAreEnglishWhateverTheLocale) {
  EXPECT_EQ(mail::formatMailDate(sys_seconds{seconds{0}}), "Thu, 01 Jan 1970 00:00:00 +0000");
  // The date also shows a leap day.
  EXPECT_EQ(mail::formatMailDate(sys_seconds{seconds{951782400}}), "Tue, 29 Feb 2000 00:00:00 +0000");
}

TEST(MimeMessage, DotStuffingDoublesLeadingDots) {
  // Only dots at the start of a line are doubled, including the very first character and a last
  // line without CRLF.
  EXPECT_EQ(mail::dotStuff(".\r\n..x\r\na.b\r\n."), "..\r\n...x\r\na.b\r\n..");
  EXPECT_EQ(mail::dotStuff("no dots\r\n"), "no dots\r\n");
}

TEST(EmailCopy, NameReplacesSeparatorsAndKeepsThirtyBytes) {
  const auto at = system_clock::now();
  // Subject text of 'a: b/c\d' turns each colon, space, slash and backslash into one underscore.
  const std::string stamp = mail::emailCopyBaseName("", at);  // "email_yyyyMMdd_HHmmss_"
  ASSERT_EQ(stamp.size(), 22u);
  EXPECT_EQ(mail::emailCopyBaseName("a: b/c\\d", at), stamp + "a__b_c_d");
  // Only the first 30 bytes of the converted subject are kept.
  EXPECT_EQ(mail::emailCopyBaseName(std::string(40, 'S'), at), stamp + std::string(30, 'S'));
  EXPECT_EQ(mail::emailCopyBaseName("Velmora - Backup SUCCESS - core-switch-01", at),
            stamp + "Velmora_-_Backup_SUCCESS_-_cor");
}

}  // namespace
