// Where each vendor's memory answer carries its figures, as one table of parser rows, and the
// one runner that applies a row: the row's object tests feed total, free, used, a percentage
// or a usage figure, and the row's form turns them into a reading. Cisco's pool sums,
// Juniper's component rules, HP's heuristics, the Dell/Arista suffix rules and Mellanox's
// UCD-or-enterprise choice do not fit the columns and are named functions. Whatever a row
// finds nothing in falls back to the storage table (parseHostResourcesMemory).
#include <array>

#include "snmp/queries/readings.hpp"
#include "snmp/queries/readings_support.hpp"

namespace snmp::queries {
namespace {

using detail::checkedAdd;
using detail::checkedSub;
using detail::inPercentRange;
using detail::isNoSuch;
using detail::kilobytes;
using Varbinds = std::vector<VarBind>;

// Total defaults to 0, so the forms test it with "> 0". The other fields use -1 for "not seen".
struct Figures {
  std::int64_t total = 0;
  std::int64_t free = -1;
  std::int64_t used = -1;
  std::int64_t usage = -1;
};

// No range test is applied: 35 gives {35, 65}.
MemoryReading percentagePair(std::int64_t v) { return {v, 100 - v}; }
// Callers first check that total > 0 and free >= 0. A free above total yields a negative used.
MemoryReading totalLessFree(const Figures& f) { return {checkedSub(f.total, f.free), f.free}; }

// ---- parsers that do not fit the columns --------------------------------------------------

// ciscoMemoryPoolUsed (.5) and ciscoMemoryPoolFree (.6), summed over every pool.
MemoryReading ciscoMemory(const Varbinds& varBinds) {
  // Sums across every pool. Used pools of 100 and 200 with a free pool of 50 give {300, 50}. A
  // column never seen stays 0 rather than -1.
  std::int64_t used = 0, free = 0;
  bool added = false;
  for (const VarBind& vb : varBinds) {
    const std::int64_t v = snmpValueToInt(vb);
    if (v < 0) continue;
    const std::string text = oidToString(vb.oid);
    if (oidTextMatches(text, ".1.1.1.5.")) used = checkedAdd(used, v), added = true;
    else if (oidTextMatches(text, ".1.1.1.6.")) free = checkedAdd(free, v), added = true;
  }
  // Both fields are -1 when nothing matched, which sends parseMemoryForVendor to the storage
  // table.
  return added ? MemoryReading{used, free} : MemoryReading{};
}

// jnxOperatingBuffer rows: routing engines (.11.9.) and FPCs (.11.7.) report 0 for idle
// slots; a virtual-chassis member's figure answers for the whole box.
MemoryReading juniperMemory(const Varbinds& varBinds) {
  std::int64_t taken = -1;
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    // A routing-engine or FPC row of 45 followed by one of 0 keeps 45. A 0 followed by 45 ends at
    // 45. Other rows of the column count only while nothing has been taken.
    if (oidTextMatches(text, "2636.3.1.13.1.11.")) {
      if (!inPercentRange(v)) continue;
      if (oidTextMatches(text, ".11.9.") || oidTextMatches(text, ".11.7.")) {
        if (v != 0 || taken < 0) taken = v;
      } else if (taken < 0) {
        taken = v;
      }
    } else if (oidTextMatches(text, "2636.3.40.1.4.1.1.1.8")) {
      // The virtual-chassis figure ends the scan at once, ahead of any operating-buffer rows.
      if (inPercentRange(v)) return percentagePair(v);
    }
  }
  return taken >= 0 ? percentagePair(taken) : MemoryReading{};
}

// The four named columns overwrite on every match. The subtree fallback only fills a slot that is
// still empty (total 0, free -1) and needs a value above 0. Because of the else-if order, a named
// column always wins over the fallback.
MemoryReading hpMemory(const Varbinds& varBinds) {
  Figures f;
  for (const VarBind& vb : varBinds) {
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    if (oidTextMatches(text, "11.2.14.11.5.1.1.2.1.1.1.5")) f.total = v;
    else if (oidTextMatches(text, "11.2.14.11.5.1.1.2.1.1.1.6")) f.free = v;
    else if (oidTextMatches(text, "11.2.14.11.1.2.9.1.3")) f.total = v;
    else if (oidTextMatches(text, "11.2.14.11.1.2.9.1.4")) f.free = v;
    else if (oidTextMatches(text, "11.2.14.11") && v > 0) {
      // Older agents answer other tables of the same subtree: a total column ".5", a free ".6".
      if (oidTextEndsWith(text, ".5") || oidTextMatches(text, ".5.")) {
        if (f.total == 0) f.total = v;
      } else if (oidTextEndsWith(text, ".6") || oidTextMatches(text, ".6.")) {
        if (f.free < 0) f.free = v;
      }
    }
  }
  // Both a free and a positive total are needed. Otherwise the reading is empty and the storage
  // table is asked.
  return f.free >= 0 && f.total > 0 ? totalLessFree(f) : MemoryReading{};
}

MemoryReading dellAristaMemory(const Varbinds& varBinds) {
  Figures f;
  for (const VarBind& vb : varBinds) {
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    // A PowerConnect ".1.0" instance is read as free and a ".2.0" instance as total. Both are
    // kilobyte figures put through kilobytes().
    if (oidTextMatches(text, "1.3.6.1.4.1.674.10895")) {  // PowerConnect, kilobytes
      if (oidTextEndsWith(text, ".1.0") || oidTextMatches(text, ".4.1.0")) f.free = kilobytes(v);
      else if (oidTextEndsWith(text, ".2.0") || oidTextMatches(text, ".4.2.0")) f.total = kilobytes(v);
    } else if (oidTextMatches(text, "1.3.6.1.4.1.30065")) {  // Arista, bytes
      if (oidTextMatches(text, "30065.3.12.1")) f.total = v;
      else if (oidTextMatches(text, "30065.3.12.2")) f.free = v;
    }
  }
  if (f.free >= 0 && f.total > 0) return totalLessFree(f);
  // With free but no total, used is reported as -1.
  if (f.free >= 0) return {-1, f.free};
  return {};
}

// Onyx answers the UCD-SNMP-MIB memory objects of its Linux base better than its own.
MemoryReading mellanoxMemory(const Varbinds& varBinds) {
  // The UCD figures are kept raw and converted only when they are chosen. Enterprise figures go
  // into f, and enterprise records that any of them was seen.
  std::int64_t memTotalReal = -1, memAvailReal = -1, memTotalFree = -1, memBuffer = -1, memCached = -1;
  Figures f;
  bool enterprise = false;
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    const std::int64_t v = snmpValueToInt(vb);
    // Each prefix matches its instance arcs too, so 2021.4.5 takes 2021.4.5.0.
    if (oidTextMatches(text, "1.3.6.1.4.1.2021.4.5")) memTotalReal = v;
    else if (oidTextMatches(text, "1.3.6.1.4.1.2021.4.6")) memAvailReal = v;
    else if (oidTextMatches(text, "1.3.6.1.4.1.2021.4.11")) memTotalFree = v;
    else if (oidTextMatches(text, "1.3.6.1.4.1.2021.4.14")) memBuffer = v;
    else if (oidTextMatches(text, "1.3.6.1.4.1.2021.4.15")) memCached = v;
    else if (oidTextMatches(text, "1.3.6.1.4.1.33049.2.3.2.1")) f.total = v, enterprise = true;
    else if (oidTextMatches(text, "1.3.6.1.4.1.33049.2.3.2.2")) f.free = v, enterprise = true;
    else if (oidTextMatches(text, "1.3.6.1.4.1.33049.1.1.1.2")) {
      if (inPercentRange(v)) f.used = v, f.free = 100 - v, enterprise = true;
    } else if (oidTextMatches(text, "1.3.6.1.4.1.33049")) {
      if (oidTextEndsWith(text, ".1")) f.total = v, enterprise = true;
      else if (oidTextEndsWith(text, ".2")) f.free = v, enterprise = true;
    }
  }
  // The UCD path wins whenever the real total is positive and an available figure is found. With
  // total-free 1024, cached 512 and buffer 256, available is the kilobytes() of each, added.
  // Without available or total-free, the enterprise figures decide.
  if (memTotalReal > 0) {
    const std::int64_t total = kilobytes(memTotalReal);
    std::optional<std::int64_t> available;
    if (memAvailReal >= 0) {
      available = kilobytes(memAvailReal);
    } else if (memTotalFree >= 0) {
      std::int64_t a = kilobytes(memTotalFree);
      if (memCached >= 0) a = checkedAdd(a, kilobytes(memCached));
      if (memBuffer >= 0) a = checkedAdd(a, kilobytes(memBuffer));
      available = a;
    }
    if (available) return {checkedSub(total, *available), *available};
  }
  if (f.total > 0 && f.free >= 0) return totalLessFree(f);
  // Enterprise data counts only if used or free is set. A lone total gives an empty reading.
  if (enterprise && !(f.used < 0 && f.free < 0)) return {f.used, f.free};
  return {};
}

// ---- forms of the column rows -------------------------------------------------------------

using Form = MemoryReading (*)(const Figures&);
MemoryReading asReported(const Figures& f) { return {f.used, f.free}; }
// With free but no positive total, used is reported as -1.
MemoryReading totalLessFreeElseFree(const Figures& f) {
  if (f.free >= 0 && f.total > 0) return totalLessFree(f);
  return {-1, f.free};
}
MemoryReading totalLessFreeElseAsReported(const Figures& f) {
  if (f.total > 0 && f.free >= 0) return totalLessFree(f);
  return asReported(f);
}
// The priority order is total with free, then the usage percentage, then free alone.
MemoryReading extremeForm(const Figures& f) {
  if (f.total > 0 && f.free >= 0) return totalLessFree(f);
  if (f.usage >= 0) return percentagePair(f.usage);
  if (f.free >= 0) return {-1, f.free};
  return {};
}

// ---- the table ----------------------------------------------------------------------------

enum Feed { feedTotal, feedFree, feedUsed, feedPercentage, feedUsage };
// Pairs an arc pattern, tested with oidTextMatches, with the figure a matching varbind feeds.
struct MemoryTest {
  std::string_view object;
  Feed feed;
};

// A row uses either code or tests with form, never both: code, when set, wins in
// parseMemoryForVendor.
struct MemoryParserRow {
  SnmpVendor vendor;
  std::vector<MemoryTest> tests;   // in order; the first that matches decides
  bool skipExceptions = false;
  Form form = asReported;
  MemoryReading (*code)(const Varbinds&) = nullptr;  // replaces the columns above
};

// Dell and Arista share one parser. A vendor without a row leaves the default reading, which falls
// back to the storage table.
const std::array<MemoryParserRow, 16> kMemoryParsers = {{
    {.vendor = vndCisco, .code = ciscoMemory},
    {.vendor = vndJuniper, .code = juniperMemory},
    {.vendor = vndScreenos, .tests = {{"3224.16.2.1", feedUsed}, {"3224.16.2.2", feedFree}}},
    {.vendor = vndHp, .code = hpMemory},
    {.vendor = vndAruba, .tests = {{"14823.2.2.1.1.1.11", feedPercentage}}},
    {.vendor = vndDell, .code = dellAristaMemory},
    {.vendor = vndArista, .code = dellAristaMemory},
    {.vendor = vndMellanox, .code = mellanoxMemory},
    {.vendor = vndExtreme,
     .tests = {{"1.3.6.1.4.1.1916.1.32.2.2.1.4", feedUsage}, {"1.3.6.1.4.1.1916.1.32.2.2.1.2", feedTotal},
               {"1.3.6.1.4.1.1916.1.32.2.2.1.3", feedFree}, {"1.3.6.1.4.1.1916.1.1.1.30", feedTotal},
               {"1.3.6.1.4.1.1916.1.1.1.29", feedFree}},
     .skipExceptions = true,
     .form = extremeForm},
    {.vendor = vndUbiquiti,
     .tests = {{"1.3.6.1.4.1.41112.1.4.1.2", feedTotal}, {"1.3.6.1.4.1.41112.1.4.1.3", feedFree},
               {"1.3.6.1.4.1.41112.1.2.6.2", feedTotal}, {"1.3.6.1.4.1.41112.1.2.6.3", feedFree}},
     .form = totalLessFreeElseFree},
    {.vendor = vndBrocade,
     .tests = {{"1.3.6.1.4.1.1588.2.1.1.1.26.6", feedPercentage}, {"1.3.6.1.4.1.1991.1.1.2.1.54", feedTotal},
               {"1.3.6.1.4.1.1991.1.1.2.1.55", feedFree}},
     .form = totalLessFreeElseAsReported},
    {.vendor = vndAvaya, .tests = {{"1.3.6.1.4.1.2272.1.1.71", feedPercentage}}},
    {.vendor = vndPaloalto, .tests = {{"1.3.6.1.4.1.25461.2.1.2.3.6", feedPercentage}}},
    {.vendor = vndFortinet,
     .tests = {{"1.3.6.1.4.1.12356.101.4.1.4", feedPercentage}, {"1.3.6.1.4.1.12356.106.4.1.4", feedPercentage}}},
    {.vendor = vndCheckpoint,
     .tests = {{"1.3.6.1.4.1.2620.1.6.7.4.3", feedTotal}, {"1.3.6.1.4.1.2620.1.6.7.4.4", feedFree}},
     .form = totalLessFreeElseFree},
    {.vendor = vndSonicwall, .tests = {{"1.3.6.1.4.1.8741.1.3.1.4", feedPercentage}}},
}};

// Later varbinds overwrite figures that earlier ones set. Nothing is summed.
MemoryReading runColumns(const MemoryParserRow& row, const Varbinds& varBinds) {
  Figures f;
  for (const VarBind& vb : varBinds) {
    if (row.skipExceptions && isNoSuch(vb)) continue;
    const std::string text = oidToString(vb.oid);
    for (const MemoryTest& test : row.tests) {
      if (!oidTextMatches(text, test.object)) continue;
      const std::int64_t v = snmpValueToInt(vb);
      switch (test.feed) {
        case feedTotal: f.total = v; break;
        case feedFree: f.free = v; break;
        case feedUsed: f.used = v; break;
        case feedUsage: f.usage = v; break;
        case feedPercentage:
          // A missing or non-numeric percentage leaves the figures alone.
          if (v >= 0) f.used = v, f.free = 100 - v;
          break;
      }
      // Only the first matching test of a row takes a varbind, so one varbind never feeds two
      // figures.
      break;
    }
  }
  return row.form(f);
}

}  // namespace

// The loop does not stop at a match, so a later row for the same vendor would replace an earlier
// one.
MemoryReading parseMemoryForVendor(SnmpVendor vendor, const std::vector<VarBind>& varBinds) {
  MemoryReading reading;
  for (const MemoryParserRow& row : kMemoryParsers)
    if (row.vendor == vendor) reading = row.code ? row.code(varBinds) : runColumns(row, varBinds);
  // A reading with one usable field is kept, for example {-1, free}.
  if (reading.used >= 0 || reading.free >= 0) return reading;
  const MemoryReading storage = parseHostResourcesMemory(varBinds);
  // When the storage table also has nothing, the vendor's empty reading is returned.
  return storage.used >= 0 || storage.free >= 0 ? storage : reading;
}

}  // namespace snmp::queries
