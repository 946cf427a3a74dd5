// The device type that the bridge scripts' SSH library understands ("cisco_ios",
// "juniper_junos", ...), derived from the free text a user stored for a device ("Cisco
// IOS-XE", "HP ProCurve 2920", "juniper_junos").
//
// One mapping for backups, restores and live fetches. The text is lower-cased (Unicode,
// character by character) and tested against an ordered table of substring rules; the
// first rule that holds decides, and "cisco_ios" is the answer when none does. Pure,
// never throws, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace jobs {

std::string mapToNetmikoDeviceType(std::string_view storedType);

// Unicode lower-casing of UTF-8 text, one character at a time; bytes that are not valid
// UTF-8 stay as they are.
std::string lowerUnicode(std::string_view text);

}  // namespace jobs
