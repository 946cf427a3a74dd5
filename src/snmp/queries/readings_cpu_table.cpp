// Where each vendor's CPU answer carries its load, as one table of parser rows, and the one
// runner that applies a row. Most vendors need only "the first varbind under one of these
// objects"; Juniper, Dell and the generic reader do not fit that column and are named
// functions the table points to.

#include <array>
#include <cstdlib>
#include <optional>

#include "snmp/queries/readings.hpp"
#include "snmp/queries/readings_support.hpp"

namespace snmp::queries {
namespace {

using detail::inPercentRange;
using detail::isNoSuch;
using Varbinds = std::vector<VarBind>;
using CpuCode = std::int64_t (*)(const Varbinds&);

// ---- parsers that do not fit the columns --------------------------------------------------

// The first figure in range under any OID (switches whose CPU object is not known).
std::int64_t genericCpu(const Varbinds& varBinds) {
  for (const VarBind& vb : varBinds) {
    const std::int64_t v = snmpValueToInt(vb);
    if (inPercentRange(v)) return v;
  }
  return -1;
}

// jnxOperatingCPU rows of routing engines (.8.9.) and FPCs (.8.7.) report 0 for idle slots,
// so a later non-zero row of either replaces an earlier figure; the virtual-chassis and SPU
// objects answer for the whole box at once.
std::int64_t juniperCpu(const Varbinds& varBinds) {
  std::int64_t result = -1;
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    if (!inPercentRange(v)) continue;
    if (oidTextMatches(text, "2636.3.1.13.1.8.")) {
      if (oidTextMatches(text, ".8.9.") || oidTextMatches(text, ".8.7.")) {
        if (v != 0 || result < 0) result = v;
      } else if (result < 0) {
        result = v;
      }
    }
    if (oidTextMatches(text, "2636.3.40.1.4.1.1.1.7")) return v;
    if (oidTextMatches(text, "2636.3.39.1.12.1.1.1.4")) return v;
  }
  return result >= 0 ? result : parseHostResourcesCpu(varBinds);
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// "<mark>" then a number up to the closing "%)" (or "%"), rounded; no range test.
std::optional<std::int64_t> markedFigure(std::string_view text, std::string_view mark, bool preferParenthesis) {
  const auto p = text.find(mark);
  if (p == std::string_view::npos) return std::nullopt;
  const std::size_t start = p + mark.size();
  std::size_t end = preferParenthesis ? text.find("%)", start) : std::string_view::npos;
  if (end == std::string_view::npos) end = text.find('%', start);
  if (end == std::string_view::npos || start >= end) return std::nullopt;
  std::int64_t figure = 0;
  if (!detail::readRoundedDecimal(trimSpace(text.substr(start, end - start)), figure)) return std::nullopt;
  return figure;
}

// PowerConnect's CPU text, e.g. "5 Sec (7.69%),    1 Min (8.31%),   5 Min (8.13%)".
std::optional<std::int64_t> dellCpuText(std::string_view text) {
  if (auto f = markedFigure(text, "1 Min (", true)) return f;
  if (auto f = markedFigure(text, "5 Sec (", false)) return f;
  for (std::size_t open = text.find('('); open != std::string_view::npos && open + 1 < text.size();
       open = text.find('(', open + 1)) {
    std::size_t e = open + 1;
    while (e < text.size() && ((text[e] >= '0' && text[e] <= '9') || text[e] == '.')) ++e;
    if (e == open + 1 || e >= text.size() || text[e] != '%') continue;
    std::int64_t figure = 0;
    const std::string_view run = text.substr(open + 1, e - open - 1);
    // The bracket rule alone tests the range, on the figure before rounding.
    const double x = std::strtod(std::string(run).c_str(), nullptr);
    if (detail::readRoundedDecimal(run, figure) && x >= 0 && x <= 100) return figure;
  }
  return std::nullopt;
}

std::int64_t dellCpu(const Varbinds& varBinds) {
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    if (oidTextMatches(text, "1.3.6.1.4.1.674") &&
        (oidTextEndsWith(text, ".4.9.0") || oidTextMatches(text, ".4.9.")) && inPercentRange(v))
      return v;
    if (oidTextMatches(text, "1.3.6.1.4.1.674.10895") && oidTextEndsWith(text, ".4.4.0"))
      if (auto f = dellCpuText(valueToString(vb.value))) return *f;
    if (oidTextMatches(text, "1.3.6.1.4.1.674.10895.3000") && inPercentRange(v)) return v;
    if (oidTextMatches(text, "1.3.6.1.4.1.674") && inPercentRange(v)) return v;
  }
  return parseHostResourcesCpu(varBinds);
}

// ---- the table ----------------------------------------------------------------------------

struct CpuParserRow {
  SnmpVendor vendor;
  std::vector<std::string_view> objects;  // the first varbind under any of them decides
  bool skipExceptions = false;            // pass over noSuchObject / noSuchInstance first
  bool idle = false;                      // the object is an idle percentage
  CpuCode code = nullptr;                 // replaces the columns above
  bool hostResourcesFallback = false;     // a negative figure asks hrProcessorLoad
};

const std::array<CpuParserRow, 17> kCpuParsers = {{
    {.vendor = vndUnknown, .code = genericCpu, .hostResourcesFallback = true},
    {.vendor = vndCisco, .objects = {"1.3.6.1.4.1.9.2.1.57"}, .hostResourcesFallback = true},
    {.vendor = vndJuniper, .code = juniperCpu},
    {.vendor = vndScreenos, .objects = {"3224.16.1.2"}},
    {.vendor = vndHp, .code = genericCpu, .hostResourcesFallback = true},
    {.vendor = vndAruba, .objects = {"1.3.6.1.4.1.14823.2.2.1.1.1.9"}},
    {.vendor = vndDell, .code = dellCpu},
    {.vendor = vndArista, .objects = {"1.3.6.1.4.1.30065.3.15.1.1"}, .idle = true},
    {.vendor = vndMellanox, .objects = {"1.3.6.1.4.1.33049.2.3.1.1", "1.3.6.1.4.1.33049.1.1.1.1"},
     .skipExceptions = true, .hostResourcesFallback = true},
    {.vendor = vndExtreme,
     .objects = {"1.3.6.1.4.1.1916.1.32.1.4.1.9", "1.3.6.1.4.1.1916.1.32.1.4.1.5", "1.3.6.1.4.1.1916.1.32.1.4.1.4",
                 "1.3.6.1.4.1.1916.1.1.1.31"},
     .hostResourcesFallback = true},
    {.vendor = vndUbiquiti, .objects = {"1.3.6.1.4.1.41112.1.4.1.1", "1.3.6.1.4.1.41112.1.2.6.1"}},
    {.vendor = vndBrocade, .objects = {"1.3.6.1.4.1.1588.2.1.1.1.26.1", "1.3.6.1.4.1.1991.1.1.2.11.1.1.4"}},
    {.vendor = vndAvaya, .objects = {"1.3.6.1.4.1.2272.1.1.20", "1.3.6.1.4.1.6889.2.1.11.1.1.1.3"}},
    {.vendor = vndPaloalto, .objects = {"1.3.6.1.4.1.25461.2.1.2.3.1", "1.3.6.1.4.1.25461.2.1.2.3.2"}},
    {.vendor = vndFortinet, .objects = {"1.3.6.1.4.1.12356.101.4.1.3", "1.3.6.1.4.1.12356.106.4.1.2"}},
    {.vendor = vndCheckpoint, .objects = {"1.3.6.1.4.1.2620.1.6.7.2.7"}},
    {.vendor = vndSonicwall, .objects = {"1.3.6.1.4.1.8741.1.3.1.3"}},
}};

// The first varbind under one of the row's objects decides, whatever it holds.
std::int64_t firstMatch(const CpuParserRow& row, const Varbinds& varBinds) {
  for (const VarBind& vb : varBinds) {
    if (row.skipExceptions && isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    for (std::string_view object : row.objects) {
      if (!oidTextMatches(text, object)) continue;
      const std::int64_t v = snmpValueToInt(vb);
      if (row.idle) return inPercentRange(v) ? 100 - v : -1;
      return v;
    }
  }
  return -1;
}

}  // namespace

std::int64_t parseCpuForVendor(SnmpVendor vendor, const std::vector<VarBind>& varBinds) {
  for (const CpuParserRow& row : kCpuParsers) {
    if (row.vendor != vendor) continue;
    const std::int64_t figure = row.code ? row.code(varBinds) : firstMatch(row, varBinds);
    if (figure < 0 && row.hostResourcesFallback) return parseHostResourcesCpu(varBinds);
    return figure;
  }
  return -1;
}

}  // namespace snmp::queries
