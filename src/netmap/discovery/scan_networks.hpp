// The networks text of a ping sweep or an ARP discovery, checked before the scanner runs.
//
// Accepted: items separated by commas, semicolons or white space, each an IPv4 address
// ("10.0.0.5"), a CIDR block ("10.0.0.0/24", prefix 0 to 32) or a range, either full
// ("10.0.0.10-10.0.0.20") or of the last octet ("10.0.0.10-20"), its end not below its start.
// Octets are decimal 0 to 255 without signs. At least one item and at most 256. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace netmap::discovery {

inline constexpr std::size_t kMaxNetworkItems = 256;

// Absent when the text is acceptable; otherwise why not, for the user.
std::optional<std::string> networksTextProblem(std::string_view text);

}  // namespace netmap::discovery
