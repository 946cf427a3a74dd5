// The rules are data: each row holds when the text contains one of `anyOf`, and (when
// given) one of `andAnyOf`, and (when given) not `without`. The order is the meaning —
// vendor catch-alls sit below that vendor's specific rows, and plain substring tests have
// no word boundaries ("radware" contains "rad", "videos" contains "eos").
#include "jobs/device_type_map.hpp"

#include <clocale>
#include <cwctype>
#include <initializer_list>
#include <locale.h>

namespace jobs {
namespace {

struct TypeRule {
  std::initializer_list<const char*> anyOf;
  std::initializer_list<const char*> andAnyOf;
  const char* without;
  const char* result;
};

// clang-format off
const TypeRule kRules[] = {
    {{"cisco"}, {"xe", "iosxe"}, nullptr, "cisco_xe"},
    {{"cisco"}, {"xr", "iosxr"}, nullptr, "cisco_xr"},
    {{"cisco"}, {"nxos", "nexus"}, nullptr, "cisco_nxos"},
    {{"cisco"}, {"asa"}, nullptr, "cisco_asa"},
    {{"cisco"}, {"ftd"}, nullptr, "cisco_ftd"},
    {{"cisco"}, {"wlc", "wireless"}, nullptr, "cisco_wlc"},
    {{"cisco"}, {"s300", "s200"}, nullptr, "cisco_s300"},
    {{"cisco"}, {"tp", "sg"}, nullptr, "cisco_tp"},
    {{"cisco"}, {}, nullptr, "cisco_ios"},
    {{"arista", "eos"}, {}, nullptr, "arista_eos"},
    {{"juniper"}, {"screenos"}, nullptr, "juniper_screenos"},
    {{"juniper", "junos"}, {}, nullptr, "juniper_junos"},
    {{"paloalto", "palo", "panos"}, {}, nullptr, "paloalto_panos"},
    {{"checkpoint", "gaia"}, {}, nullptr, "checkpoint_gaia"},
    {{"aruba"}, {"procurve"}, nullptr, "aruba_procurve"},
    {{"aruba"}, {"aoscx"}, nullptr, "aruba_aoscx"},
    {{"aruba"}, {"osswitch"}, nullptr, "aruba_osswitch"},
    {{"aruba"}, {}, "os", "aruba_os"},
    {{"hp"}, {"comware"}, nullptr, "hp_comware"},
    {{"hp", "procurve"}, {}, nullptr, "hp_procurve"},
    {{"dell"}, {"os10"}, nullptr, "dell_os10"},
    {{"dell"}, {"powerconnect", "pc"}, nullptr, "dell_powerconnect"},
    {{"dell"}, {"isilon"}, nullptr, "dell_isilon"},
    {{"dell", "force10", "ftos"}, {}, nullptr, "dell_force10"},
    {{"extreme"}, {"ers"}, nullptr, "extreme_ers"},
    {{"extreme"}, {"exos"}, nullptr, "extreme_exos"},
    {{"extreme"}, {"netiron"}, nullptr, "extreme_netiron"},
    {{"extreme"}, {"nos"}, nullptr, "extreme_nos"},
    {{"extreme"}, {"slx"}, nullptr, "extreme_slx"},
    {{"extreme"}, {"vdx"}, nullptr, "extreme_vdx"},
    {{"extreme"}, {"vsp"}, nullptr, "extreme_vsp"},
    {{"extreme"}, {"wing"}, nullptr, "extreme_wing"},
    {{"extreme"}, {}, nullptr, "extreme_exos"},
    {{"brocade"}, {"fastiron"}, nullptr, "brocade_fastiron"},
    {{"brocade"}, {"netiron"}, nullptr, "brocade_netiron"},
    {{"brocade"}, {"nos", "vdx"}, nullptr, "brocade_nos"},
    {{"brocade"}, {"vyos"}, nullptr, "brocade_vyos"},
    {{"avaya"}, {"ers"}, nullptr, "avaya_ers"},
    {{"avaya"}, {"vsp"}, nullptr, "avaya_vsp"},
    {{"fortinet", "fortigate"}, {}, nullptr, "fortinet"},
    {{"f5", "bigip", "ltm"}, {}, nullptr, "f5_ltm"},
    {{"huawei"}, {"smartax"}, nullptr, "huawei_smartax"},
    {{"huawei", "vrp"}, {}, nullptr, "huawei"},
    {{"a10", "thunder"}, {}, nullptr, "a10"},
    {{"accedian"}, {}, nullptr, "accedian"},
    {{"alcatel"}, {"aos"}, nullptr, "alcatel_aos"},
    {{"alcatel", "nokia"}, {"sros"}, nullptr, "alcatel_sros"},
    {{"ciena", "saos"}, {}, nullptr, "ciena_saos"},
    {{"eltex"}, {}, nullptr, "eltex"},
    {{"endace"}, {}, nullptr, "endace"},
    {{"enterasys"}, {}, nullptr, "enterasys"},
    {{"ipinfusion", "ocnos"}, {}, nullptr, "ipinfusion_ocnos"},
    {{"mellanox", "mlnx"}, {}, nullptr, "mellanox"},
    {{"mrv", "optiswitch"}, {}, nullptr, "mrv_optiswitch"},
    {{"netapp", "cdot", "ontap"}, {}, nullptr, "netapp_cdot"},
    {{"ovs", "openvswitch"}, {}, nullptr, "ovs_linux"},
    {{"pluribus"}, {}, nullptr, "pluribus"},
    {{"quanta"}, {}, nullptr, "quanta_mesh"},
    {{"rad", "etx"}, {}, nullptr, "rad_etx"},
    {{"ruckus"}, {}, nullptr, "ruckus_fastiron"},
    {{"ubiquiti"}, {"edgeswitch"}, nullptr, "ubiquiti_edgeswitch"},
    {{"ubiquiti"}, {}, nullptr, "ubiquiti_edge"},
    {{"vyatta", "vyos"}, {}, nullptr, "vyos"},
    {{"linux"}, {}, nullptr, "linux"},
    {{"terminal"}, {"server"}, nullptr, "terminal_server"},
};
// clang-format on

constexpr const char* kDefaultType = "cisco_ios";

// Plain, case-sensitive substring search, so callers pass text that is already lower-cased. An
// empty `parts` list returns false, which is why holds checks the size of `andAnyOf` before
// calling this.
bool containsAny(std::string_view text, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}

bool holds(const TypeRule& rule, std::string_view text) {
  if (!containsAny(text, rule.anyOf)) return false;
  // Without the size check a rule with an empty `andAnyOf`, such as the plain "cisco" catch-all,
  // could never hold, because containsAny of an empty list is false.
  if (rule.andAnyOf.size() > 0 && !containsAny(text, rule.andAnyOf)) return false;
  // A null `without` means the rule has no exclusion. Otherwise any occurrence of that substring
  // anywhere in the text rejects the rule.
  if (rule.without && text.find(rule.without) != std::string_view::npos) return false;
  return true;
}

// glibc's C.UTF-8 locale carries the Unicode case tables; it is opened once and only read.
locale_t utf8Locale() {
  // The function-local static is initialised once, even when several threads call this at the same
  // time. newlocale returns a null locale_t when "C.UTF-8" is unavailable, and lowerUnicode then
  // leaves non-ASCII characters unchanged.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Decodes one UTF-8 sequence at `i`; 0 length when the bytes there are not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  // The lead byte gives the length and the top bits of the code point. For example, "É" is C3 89:
  // C3 & E0 is C0, so the length is 2 and cp starts as 0x03. The continuation byte 89 then gives
  // (0x03 << 6) | 0x09 = 0xC9.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07;
  } else {
    // A continuation byte (10xxxxxx) or a lead byte of F8 or above cannot start a sequence.
    return 0;
  }
  // Rejects a sequence cut off by the end of the text, so the loop below never reads past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length, so entries 0 and 1 are never used. The minimums reject overlong forms; for
  // example, C0 80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are
  // rejected too.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Inverse of decodeUtf8. It expects a valid scalar value, as towlower_l yields for the valid input
// that reaches it.
void encodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string lowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t locale = utf8Locale();
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      // An invalid byte is copied and only one byte is skipped, so the next byte gets its own
      // chance to start a valid sequence.
      out += text[i++];
      continue;
    }
    if (cp < 0x80) {
      // ASCII is lowered directly ('A' + 32 is 'a'), so the common case works even without the
      // locale.
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (locale != static_cast<locale_t>(0)) {
      // Lowering works one code point to one code point. Mappings that would expand to several
      // characters do not happen here.
      encodeUtf8(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)), out);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Example: "Cisco IOS-XE" lowers to "cisco ios-xe". The first row holds because the text contains
// "cisco" and "xe", so the result is "cisco_xe". "HP ProCurve 2920" passes no earlier row and
// matches the "hp"/"procurve" row, giving "hp_procurve".
std::string mapToNetmikoDeviceType(std::string_view storedType) {
  const std::string text = lowerUnicode(storedType);
  for (const auto& rule : kRules)
    if (holds(rule, text)) return rule.result;
  // Reached for empty text and for any text that no rule covers.
  return kDefaultType;
}

}  // namespace jobs
