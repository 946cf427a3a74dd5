// Vendor knowledge for detectVendor, in the order the rules are tested. Enterprise prefixes
// decide before any description word; within the descriptions, the order settles overlaps
// (ScreenOS before Juniper, Aruba before HP, Dell before the Mellanox words, Cisco last).
#include "snmp/queries/vendor_detection.hpp"

namespace snmp::queries {
namespace {

using namespace std::string_view_literals;

// Scanned top to bottom, and the first prefix that the sysObjectID extends by at least one arc
// wins. For example, 1.3.6.1.4.1.11.2 hits the vndHp row, while 1.3.6.1.4.1.119.1 does not,
// because arcs are compared whole. 1.3.6.1.4.1.9 on its own matches nothing, since it is not below
// its own prefix. Two rows each lead to vndCisco and to vndMellanox.
constexpr EnterpriseRule kEnterprises[] = {
    {.prefix = "1.3.6.1.4.1.9", .vendor = vndCisco},
    {.prefix = "1.3.6.1.4.1.29671", .vendor = vndCisco},
    {.prefix = "1.3.6.1.4.1.3224", .vendor = vndScreenos},
    {.prefix = "1.3.6.1.4.1.2636", .vendor = vndJuniper},
    {.prefix = "1.3.6.1.4.1.14823", .vendor = vndAruba},
    {.prefix = "1.3.6.1.4.1.11", .vendor = vndHp},
    {.prefix = "1.3.6.1.4.1.674", .vendor = vndDell},
    {.prefix = "1.3.6.1.4.1.30065", .vendor = vndArista},
    {.prefix = "1.3.6.1.4.1.33049", .vendor = vndMellanox},
    {.prefix = "1.3.6.1.4.1.50495", .vendor = vndMellanox},
    {.prefix = "1.3.6.1.4.1.1916", .vendor = vndExtreme},
    {.prefix = "1.3.6.1.4.1.41112", .vendor = vndUbiquiti},
    {.prefix = "1.3.6.1.4.1.1588", .vendor = vndBrocade},
    {.prefix = "1.3.6.1.4.1.6889", .vendor = vndAvaya},
    {.prefix = "1.3.6.1.4.1.25461", .vendor = vndPaloalto},
    {.prefix = "1.3.6.1.4.1.12356", .vendor = vndFortinet},
    {.prefix = "1.3.6.1.4.1.2620", .vendor = vndCheckpoint},
    {.prefix = "1.3.6.1.4.1.8741", .vendor = vndSonicwall},
};

// Every word is lower-case because it is searched as a substring of the lower-cased sysDescr; an
// upper-case word here could never match.
constexpr std::string_view kScreenos[] = {"screenos"sv, "netscreen"sv};
constexpr std::string_view kJuniper[] = {"juniper"sv, "junos"sv};
constexpr std::string_view kAruba[] = {"aruba"sv};
// The trailing space in "hp " means those two letters count only when a space follows them.
constexpr std::string_view kHp[] = {"hp "sv, "hewlett"sv, "procurve"sv};
constexpr std::string_view kDell[] = {"dell"sv, "force10"sv, "powerconnect"sv};
constexpr std::string_view kArista[] = {"arista"sv, "eos version"sv};
constexpr std::string_view kMellanox[] = {"mellanox"sv, "mlnx"sv, "onyx"sv,     "nvidia"sv,  "msn2"sv,  "msn3"sv,
                                          "sn2"sv,      "sn3"sv,  "spectrum"sv, "cumulus"sv, "mlnxos"sv};
constexpr std::string_view kExtreme[] = {"extreme"sv, "extremexos"sv, "exos"sv};
constexpr std::string_view kUbiquiti[] = {"ubiquiti"sv, "unifi"sv, "edgeswitch"sv};
constexpr std::string_view kBrocade[] = {"brocade"sv, "fabric os"sv, "icx"sv};
constexpr std::string_view kAvaya[] = {"avaya"sv, "nortel"sv};
constexpr std::string_view kPaloalto[] = {"palo alto"sv, "pan-os"sv};
constexpr std::string_view kFortinet[] = {"fortinet"sv, "fortigate"sv, "fortios"sv};
constexpr std::string_view kCheckpoint[] = {"check point"sv, "checkpoint"sv, "gaia"sv};
constexpr std::string_view kSonicwall[] = {"sonicwall"sv, "sonic wall"sv};
// The last keyword group, mapped to vndCisco. A description that also holds a word of any earlier
// group gets that group's vendor instead.
constexpr std::string_view kMeraki[] = {"meraki"sv, "cloud managed ap"sv};

// The first group with any of its words in the description decides. For example, a description
// holding words of both kScreenos and kJuniper gives vndScreenos, because kScreenos comes first.
constexpr KeywordRule kKeywordGroups[] = {
    {.keywords = kScreenos, .vendor = vndScreenos},   {.keywords = kJuniper, .vendor = vndJuniper},
    {.keywords = kAruba, .vendor = vndAruba},         {.keywords = kHp, .vendor = vndHp},
    {.keywords = kDell, .vendor = vndDell},           {.keywords = kArista, .vendor = vndArista},
    {.keywords = kMellanox, .vendor = vndMellanox},   {.keywords = kExtreme, .vendor = vndExtreme},
    {.keywords = kUbiquiti, .vendor = vndUbiquiti},   {.keywords = kBrocade, .vendor = vndBrocade},
    {.keywords = kAvaya, .vendor = vndAvaya},         {.keywords = kPaloalto, .vendor = vndPaloalto},
    {.keywords = kFortinet, .vendor = vndFortinet},   {.keywords = kCheckpoint, .vendor = vndCheckpoint},
    {.keywords = kSonicwall, .vendor = vndSonicwall}, {.keywords = kMeraki, .vendor = vndCisco},
};

// Tested after the Meraki test.
constexpr std::string_view kCiscoWords[] = {"cisco"sv, "ios "sv, "cisco ios"sv, "nx-os"sv};

// Server-type appliances made by Cisco; before the Meraki test of isCiscoAppliance.
constexpr std::string_view kApplianceWords[] = {
    "identity services engine"sv, "cisco ise"sv,    "dna center"sv,           "dnac"sv,
    "cisco prime"sv,              "linux"sv,        "application deployment engine"sv,
    "stealthwatch"sv,             "firepower management"sv, "meraki"sv, "cloud managed ap"sv,
};

}  // namespace

// Each accessor returns a span over a static constexpr array, so the view stays valid for the
// whole program and nothing is copied.
std::span<const EnterpriseRule> enterpriseRules() { return kEnterprises; }
std::span<const KeywordRule> keywordRules() { return kKeywordGroups; }
// detectVendor consults these words only after every keyword group and the Meraki test.
std::span<const std::string_view> ciscoKeywords() { return kCiscoWords; }
// isCiscoAppliance reads these before running its own Meraki test.
std::span<const std::string_view> ciscoApplianceKeywords() { return kApplianceWords; }

}  // namespace snmp::queries
