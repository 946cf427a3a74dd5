// The MIME message of a notification mail: headers, one quoted-printable HTML part, and the
// SMTP transparency of the DATA section.
//
// Contract: pure functions. Header values have CR and LF removed (a run of them becomes one
// blank), so no value can add a header or end the header block. Every line of the result
// ends with CR LF. Thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// From, To, Subject, Date (UTC, RFC 5322 form with " +0000"), MIME-Version, a
// multipart/alternative frame whose boundary carries the current epoch seconds, and the HTML
// body as its only part. `now` is the clock reading for Date and the boundary.
std::string buildMimeMessage(const std::string& sender, const std::vector<std::string>& recipients,
                             const std::string& subject, const std::string& htmlBody);
std::string buildMimeMessage(const std::string& sender, const std::vector<std::string>& recipients,
                             const std::string& subject, const std::string& htmlBody,
                             std::chrono::system_clock::time_point now);

// Quoted-printable (RFC 2045 6.7): "=" and bytes outside printable ASCII as =XX, blanks at a
// line end encoded, soft line breaks keep every line within 76 characters, the text's own
// line breaks (CR LF, LF or CR) written as CR LF.
std::string encodeQuotedPrintable(std::string_view text);

// A header value on one line.
std::string headerValue(std::string_view value);

// "ddd, dd MMM yyyy HH:mm:ss +0000" in English, whatever the locale.
std::string formatMailDate(std::chrono::system_clock::time_point t);

// SMTP transparency (RFC 5321 4.5.2): a line that begins with "." gets one more in front.
std::string dotStuff(std::string_view message);

}  // namespace mail
