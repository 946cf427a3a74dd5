// The pictures of the map's device types, as plain SVG markup (attribute values in single
// quotes); device_type.cpp encodes them into data URIs. Each picture is reached by the
// lower-case type names beside it.
#include "netmap/device_type_rules.hpp"

namespace netmap::detail {
namespace {
// Opening tag with a 48 by 48 viewBox, joined to each picture's body by adjacent string literals.
// The cloud entry writes its own wider tag instead. The macro is undefined after the table so it
// does not reach other code.
#define SVG48 "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 48'>"

// clang-format off
const IconEntry kIcons[] = {
    {.names = {"firewall", "asa"}, .svg = SVG48
        "<path d='M24 4 L40 10 V24 C40 34 33 41 24 44 C15 41 8 34 8 24 V10 Z' fill='#fef3c7' stroke='#f59e0b' stroke-width='2'/>"
        "<line x1='15' y1='18' x2='33' y2='18' stroke='#f59e0b' stroke-width='1.5' stroke-linecap='round'/>"
        "<line x1='15' y1='26' x2='33' y2='26' stroke='#f59e0b' stroke-width='1.5' stroke-linecap='round'/>"
        "<line x1='17' y1='34' x2='31' y2='34' stroke='#f59e0b' stroke-width='1.5' stroke-linecap='round'/>"
        "<line x1='24' y1='18' x2='24' y2='26' stroke='#f59e0b' stroke-width='1.5'/>"
        "<line x1='19' y1='26' x2='19' y2='34' stroke='#f59e0b' stroke-width='1.5'/>"
        "<line x1='29' y1='26' x2='29' y2='34' stroke='#f59e0b' stroke-width='1.5'/>"
        "</svg>"},
    {.names = {"wireless_controller", "wlc", "controller"}, .svg = SVG48
        "<rect x='8' y='28' width='32' height='12' rx='2' fill='#ede9fe' stroke='#8b5cf6' stroke-width='2'/>"
        "<line x1='24' y1='8' x2='24' y2='28' stroke='#8b5cf6' stroke-width='2'/>"
        "<circle cx='24' cy='6' r='3' fill='#8b5cf6'/>"
        "<path d='M16 18 A10 10 0 0 1 32 18' fill='none' stroke='#8b5cf6' stroke-width='2' stroke-linecap='round'/>"
        "<path d='M12 16 A14 14 0 0 1 36 16' fill='none' stroke='#8b5cf6' stroke-width='2' stroke-linecap='round'/>"
        "</svg>"},
    {.names = {"router", "gateway"}, .svg = SVG48
        "<rect x='8' y='16' width='32' height='16' rx='2' fill='#dbeafe' stroke='#2563eb' stroke-width='2'/>"
        "<line x1='24' y1='16' x2='24' y2='10' stroke='#2563eb' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='24' y1='32' x2='24' y2='38' stroke='#2563eb' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='8' y1='24' x2='2' y2='24' stroke='#2563eb' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='40' y1='24' x2='46' y2='24' stroke='#2563eb' stroke-width='2' stroke-linecap='round'/>"
        "<circle cx='15' cy='24' r='2' fill='#2563eb'/><circle cx='24' cy='24' r='2' fill='#2563eb'/>"
        "<circle cx='33' cy='24' r='2' fill='#2563eb'/>"
        "</svg>"},
    {.names = {"wireless_ap", "access_point", "ap"}, .svg = SVG48
        "<circle cx='24' cy='24' r='18' fill='#fae8ff' stroke='#d946ef' stroke-width='2'/>"
        "<line x1='24' y1='14' x2='24' y2='30' stroke='#d946ef' stroke-width='2'/>"
        "<circle cx='24' cy='12' r='3' fill='#d946ef'/>"
        "<path d='M18 10 A8 8 0 0 1 30 10' fill='none' stroke='#d946ef' stroke-width='2' stroke-linecap='round'/>"
        "<rect x='18' y='30' width='12' height='6' rx='1' fill='#d946ef'/>"
        "</svg>"},
    {.names = {"pc", "workstation", "laptop", "desktop", "computer"}, .svg = SVG48
        "<rect x='6' y='8' width='36' height='24' rx='2' fill='#f1f5f9' stroke='#64748b' stroke-width='2'/>"
        "<rect x='10' y='12' width='28' height='16' fill='#cbd5e1'/>"
        "<line x1='24' y1='32' x2='24' y2='38' stroke='#64748b' stroke-width='2'/>"
        "<rect x='14' y='38' width='20' height='4' rx='1' fill='#64748b'/>"
        "</svg>"},
    {.names = {"ip_camera", "camera"}, .svg = SVG48
        "<rect x='6' y='16' width='28' height='20' rx='2' fill='#f1f5f9' stroke='#64748b' stroke-width='2'/>"
        "<circle cx='20' cy='26' r='6' fill='#e2e8f0' stroke='#64748b' stroke-width='2'/>"
        "<circle cx='20' cy='26' r='3' fill='#64748b'/>"
        "<path d='M34 22 L42 18 V34 L34 30 Z' fill='#64748b'/>"
        "<rect x='8' y='12' width='6' height='4' rx='1' fill='#ef4444'/>"
        "</svg>"},
    {.names = {"cloud", "internet"}, .svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 60' width='100' height='60'>"
        "<path d='M26 52 C12 52 6 42 11 34 C6 24 17 14 30 18 C35 7 53 5 60 15 C68 9 84 13 84 26 C96 28 95 50 80 52 Z' "
        "fill='#f0f9ff' stroke='#3b82f6' stroke-width='3'/>"
        "</svg>"},
    {.names = {"server"}, .svg = SVG48
        "<rect x='8' y='6' width='32' height='10' rx='2' fill='#e0e7ff' stroke='#6366f1' stroke-width='2'/>"
        "<rect x='8' y='19' width='32' height='10' rx='2' fill='#e0e7ff' stroke='#6366f1' stroke-width='2'/>"
        "<rect x='8' y='32' width='32' height='10' rx='2' fill='#e0e7ff' stroke='#6366f1' stroke-width='2'/>"
        "<circle cx='14' cy='11' r='2' fill='#22c55e'/><circle cx='14' cy='24' r='2' fill='#22c55e'/>"
        "<circle cx='14' cy='37' r='2' fill='#22c55e'/>"
        "</svg>"},
    {.names = {"load_balancer", "lb"}, .svg = SVG48
        "<rect x='8' y='16' width='32' height='16' rx='2' fill='#fce7f3' stroke='#ec4899' stroke-width='2'/>"
        "<line x1='24' y1='16' x2='24' y2='10' stroke='#ec4899' stroke-width='2'/>"
        "<line x1='24' y1='32' x2='24' y2='38' stroke='#ec4899' stroke-width='2'/>"
        "<line x1='24' y1='32' x2='14' y2='42' stroke='#ec4899' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='24' y1='32' x2='34' y2='42' stroke='#ec4899' stroke-width='2' stroke-linecap='round'/>"
        "<circle cx='15' cy='24' r='2' fill='#ec4899'/><circle cx='24' cy='24' r='2' fill='#ec4899'/>"
        "<circle cx='33' cy='24' r='2' fill='#ec4899'/>"
        "</svg>"},
    {.names = {"iot", "sensor"}, .svg = SVG48
        "<circle cx='24' cy='24' r='16' fill='#ecfdf5' stroke='#10b981' stroke-width='2'/>"
        "<circle cx='24' cy='24' r='8' fill='#d1fae5' stroke='#10b981' stroke-width='2'/>"
        "<circle cx='24' cy='24' r='3' fill='#10b981'/>"
        "<line x1='24' y1='2' x2='24' y2='6' stroke='#10b981' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='24' y1='42' x2='24' y2='46' stroke='#10b981' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='2' y1='24' x2='6' y2='24' stroke='#10b981' stroke-width='2' stroke-linecap='round'/>"
        "<line x1='42' y1='24' x2='46' y2='24' stroke='#10b981' stroke-width='2' stroke-linecap='round'/>"
        "</svg>"},
    {.names = {"switch", "core_switch", "l3switch"}, .svg = SVG48
        "<rect x='4' y='14' width='40' height='20' rx='2' fill='#d1fae5' stroke='#10b981' stroke-width='2'/>"
        "<rect x='8' y='18' width='4' height='4' rx='0.5' fill='#10b981'/><rect x='14' y='18' width='4' height='4' rx='0.5' fill='#10b981'/>"
        "<rect x='20' y='18' width='4' height='4' rx='0.5' fill='#10b981'/><rect x='26' y='18' width='4' height='4' rx='0.5' fill='#10b981'/>"
        "<rect x='8' y='26' width='4' height='4' rx='0.5' fill='#10b981'/><rect x='14' y='26' width='4' height='4' rx='0.5' fill='#10b981'/>"
        "<rect x='20' y='26' width='4' height='4' rx='0.5' fill='#10b981'/><rect x='26' y='26' width='4' height='4' rx='0.5' fill='#10b981'/>"
        "</svg>"},
    {.names = {"printer"}, .svg = SVG48
        "<rect x='8' y='18' width='32' height='16' rx='2' fill='#f1f5f9' stroke='#64748b' stroke-width='2'/>"
        "<rect x='14' y='6' width='20' height='12' fill='#e2e8f0' stroke='#64748b' stroke-width='2'/>"
        "<rect x='14' y='34' width='20' height='10' fill='#fff' stroke='#64748b' stroke-width='2'/>"
        "<rect x='30' y='22' width='6' height='4' rx='1' fill='#64748b'/>"
        "</svg>"},
    {.names = {"phone", "voip", "ip_phone"}, .svg = SVG48
        "<rect x='8' y='12' width='32' height='28' rx='2' fill='#f1f5f9' stroke='#64748b' stroke-width='2'/>"
        "<rect x='12' y='16' width='18' height='8' rx='1' fill='#bfdbfe' stroke='#64748b' stroke-width='1'/>"
        "<circle cx='14' cy='30' r='2' fill='#64748b'/><circle cx='20' cy='30' r='2' fill='#64748b'/>"
        "<circle cx='26' cy='30' r='2' fill='#64748b'/><circle cx='14' cy='36' r='2' fill='#64748b'/>"
        "<circle cx='20' cy='36' r='2' fill='#64748b'/><circle cx='26' cy='36' r='2' fill='#64748b'/>"
        "<rect x='32' y='28' width='6' height='10' rx='1' fill='#64748b'/>"
        "</svg>"},
};

// Returned by getDeviceIcon when no name matches; the "?" in its text is escaped to %3F when
// encoded.
constexpr std::string_view kDefaultIcon = SVG48
    "<rect x='8' y='8' width='32' height='32' rx='4' fill='#f1f5f9' stroke='#94a3b8' stroke-width='2'/>"
    "<text x='24' y='30' text-anchor='middle' font-family='Arial' font-size='18' fill='#64748b'>?</text>"
    "</svg>";
// clang-format on
#undef SVG48
}  // namespace

// The order of this array matters: device_type.cpp encodes the pictures by position and looks them
// up by the same index. Names are compared exactly with an already lower-cased type, so any name
// containing upper-case letters could never match. If a name appeared in two entries, the earlier
// one would win.
std::span<const IconEntry> iconTable() { return kIcons; }
// The view points into a constexpr array with static storage, so it stays valid for the whole run.
std::string_view defaultIconSvg() { return kDefaultIcon; }

}  // namespace netmap::detail
