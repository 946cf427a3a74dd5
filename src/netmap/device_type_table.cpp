// Which type a map device is, as data: the rules in the order they are tried, and the
// colour of each type. Plain substring tests on lower-cased text, so a description that
// holds "router" anywhere makes a router, and the Meraki rule tests the single letter "z".
#include "netmap/device_type_rules.hpp"

namespace netmap::detail {
namespace {
// One-letter aliases for the three fields keep each rule of the table on one line: T tests the
// stored type, V the vendor and D the system description.
constexpr Field T = Field::Type;
constexpr Field V = Field::Vendor;
// A rule with branches but no otherwise gives a type only when a branch holds. For example, a
// description holding "extreme" and "exos" is a switch at the description rows, while "extreme"
// alone falls through to the vendor rows, where a vendor holding "extreme" is also a switch.
constexpr Field D = Field::Descr;

// clang-format off
const TypeRule kRules[] = {
    // The stored type.
    {.when = {{T, {"cloud", "internet"}, true}},                        .otherwise = "cloud"},
    {.when = {{T, {"router"}}},                                         .otherwise = "router"},
    {.when = {{T, {"firewall", "asa", "pix"}}},                         .otherwise = "firewall"},
    {.when = {{T, {"wlc", "wireless_controller"}}},                     .otherwise = "wireless_controller"},
    {.when = {{T, {"load_balancer", "lb"}}},                            .otherwise = "load_balancer"},
    {.when = {{T, {"core_switch", "core switch", "switch"}}},           .otherwise = "switch"},
    // The system description.
    {.when = {{D, {"router"}}},                                         .otherwise = "router"},
    {.when = {{D, {"switch", "catalyst"}}},                             .otherwise = "switch"},
    {.when = {{D, {"firewall", "adaptive security", "asa"}}},           .otherwise = "firewall"},
    {.when = {{D, {"wireless lan controller", "wlc"}}},                 .otherwise = "wireless_controller"},
    {.when = {{D, {"access point", "wireless ap"}}},                    .otherwise = "wireless_ap"},
    {.when = {{D, {"mellanox", "onyx", "mlnx"}}},                       .otherwise = "switch"},
    {.when = {{D, {"extreme"}}}, .branches = {{{D, {"exos", "xos"}}, "switch"}}},  // else go on
    {.when = {{D, {"mikrotik"}}}, .branches = {{{D, {"rb", "ccr"}}, "router"}},    .otherwise = "switch"},
    // The vendor, with the stored-type words of the same makers.
    {.when = {{V, {"cisco"}}},                                          .otherwise = "switch"},
    {.when = {{T, {"ios", "nxos"}}},                                    .otherwise = "switch"},
    {.when = {{V, {"juniper"}}, {T, {"junos"}}},
     .branches = {{{D, {"srx"}}, "firewall"}, {{D, {"ex-", "ex2", "ex3", "ex4", "qfx"}}, "switch"}},
     .otherwise = "router"},
    {.when = {{V, {"screenos", "netscreen"}}, {D, {"screenos", "netscreen"}}, {T, {"screenos", "netscreen"}}},
     .otherwise = "firewall"},
    {.when = {{V, {"fortinet", "palo alto", "checkpoint", "fortigate"}}}, .otherwise = "firewall"},
    {.when = {{V, {"aruba", "ubiquiti", "ruckus"}}}, .branches = {{{D, {"controller"}}, "switch"}},
     .otherwise = "wireless_ap"},
    {.when = {{V, {"hp", "dell", "arista", "mellanox"}}},               .otherwise = "switch"},
    {.when = {{V, {"extreme"}}},                                        .otherwise = "switch"},
    {.when = {{V, {"brocade", "foundry"}}}, .branches = {{{D, {"mlx", "netiron"}}, "router"}}, .otherwise = "switch"},
    {.when = {{V, {"alcatel", "nokia"}}}, .branches = {{{D, {"7750", "7950"}}, "router"}},     .otherwise = "switch"},
    {.when = {{V, {"huawei"}}}, .branches = {{{D, {"ne40", "ne80"}}, "router"}},               .otherwise = "switch"},
    {.when = {{V, {"3com", "h3c", "netgear", "tp-link", "d-link", "trendnet", "zyxel", "planet", "allied"}}},
     .otherwise = "switch"},
    {.when = {{V, {"mikrotik"}}},                                       .otherwise = "switch"},
    {.when = {{V, {"edgecore", "accton", "edge-core"}}},                .otherwise = "switch"},
    {.when = {{V, {"meraki"}}},
     .branches = {{{D, {"mx"}}, "firewall"}, {{D, {"z"}}, "firewall"}, {{D, {"ms"}}, "switch"},
                  {{D, {"mr"}}, "wireless_ap"}},
     .otherwise = "switch"},
    {.when = {{V, {"f5", "big-ip", "citrix", "netscaler", "a10", "kemp"}}}, .otherwise = "load_balancer"},
    // End-device words of the stored type.
    {.when = {{T, {"workstation", "pc", "computer", "laptop", "desktop"}}}, .otherwise = "workstation"},
    {.when = {{T, {"printer"}}},                                        .otherwise = "printer"},
    {.when = {{T, {"phone", "voip"}}},                                  .otherwise = "phone"},
    {.when = {{T, {"camera"}}},                                         .otherwise = "camera"},
    {.when = {{T, {"iot", "sensor"}}},                                  .otherwise = "iot"},
    {.when = {{T, {"server", "linux", "windows"}}},                     .otherwise = "server"},
    {.when = {{T, {"wireless", "ap"}}},                                 .otherwise = "wireless_ap"},
    {.when = {{T, {"controller"}}},                                     .otherwise = "wireless_controller"},
};

// Looked up by exact type text. detectDeviceType answers "cloud" for a stored "internet", so the
// "internet" row serves only callers that pass that text straight in. wireless_controller,
// load_balancer and iot have no row and take the "unknown" colour.
constexpr ColorEntry kColors[] = {
    {"router", "#FF6B6B"},      {"switch", "#4ECDC4"},   {"firewall", "#FF8C42"}, {"wireless_ap", "#A78BFA"},
    {"server", "#10B981"},      {"workstation", "#6B7280"}, {"printer", "#F59E0B"}, {"phone", "#06B6D4"},
    {"camera", "#EC4899"},      {"cloud", "#3B82F6"},    {"internet", "#3B82F6"}, {"unknown", "#64748B"},
};
// clang-format on
}  // namespace

// The array is handed out in table order, which is the order of the search, so moving a row
// changes results. A stored type "laptop" holds "ap" but stops at the workstation row before the
// later wireless row. A description "RouterOS RB4011" lower-cases to hold "router" and is a router
// before the MikroTik row. A vendor "Cisco Meraki" holds "cisco" and is a switch before the Meraki
// row. Only the cloud row tests exactly, so "Internet" is a cloud while "cloud_gw" goes on to
// later rows.
std::span<const TypeRule> typeRules() { return kRules; }
// Both tables are static arrays at namespace scope, so the spans stay valid for the whole run of
// the program.
std::span<const ColorEntry> colorTable() { return kColors; }

}  // namespace netmap::detail
