// Trap filters, trap history writes and their listings.
#include "snmp/store/trap_filters.hpp"

#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"

namespace snmp::store {
namespace {
using detail::guarded;
using detail::guardedVoid;
using util::consoleLine;

// Only A to Z are lowered. Other bytes, including those of multi-byte UTF-8 characters, pass
// through unchanged.
std::string foldAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A text that is empty or holds only whitespace and quote characters counts as blank, for example
// "\"\"" or " ' ".
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n\"'") == std::string::npos; }

// The failed result carries id 0 and the exception's message after "Error: ".
TrapFilterOpResult failure(const std::exception& e) { return {false, std::string("Error: ") + e.what(), 0}; }
}  // namespace

// When not case-sensitive, both sides are folded the same way. Any matchType other than the three
// named ones, "contains" included, falls through to a substring test. An empty filter matches in
// every mode.
bool filterMatches(const std::string& rawText, const std::string& rawFilter, const std::string& matchType,
                   bool caseSensitive) {
  const std::string text = caseSensitive ? rawText : foldAscii(rawText);
  const std::string filter = caseSensitive ? rawFilter : foldAscii(rawFilter);
  if (matchType == "exact") return text == filter;
  if (matchType == "startswith") return text.compare(0, filter.size(), filter) == 0 && text.size() >= filter.size();
  // The size test comes first because text.size() - filter.size() would wrap around for a filter
  // longer than the text.
  if (matchType == "endswith")
    return text.size() >= filter.size() && text.compare(text.size() - filter.size(), filter.size(), filter) == 0;
  return text.find(filter) != std::string::npos;
}

// Filters are tried in vector order and the first enabled match wins. With getTrapFilters'
// newest-first order, the newest matching filter's id is the one returned. No match gives the
// default-constructed result.
TrapFilterMatch trapMatchesFilter(const std::string& trapText, const std::vector<TrapFilter>& filters) {
  for (const auto& f : filters) {
    // A blank filter would match every trap and silence the receiver: it never matches.
    if (!f.enabled || f.filterString.empty()) continue;
    if (filterMatches(trapText, f.filterString, f.matchType, f.caseSensitive)) return {true, f.id};
  }
  return {};
}

// Name and message are joined with one space, so a filter can span both. For example, "LinkDown"
// and "port 3" become "LinkDown port 3", which "Down port" matches.
bool isSuppressedByTrapFilter(const std::string& alertName, const std::string& alertMessage,
                              const std::vector<TrapFilterRule>& rules) {
  if (rules.empty()) return false;
  const std::string text = alertName + " " + alertMessage;
  for (const auto& r : rules) {
    if (r.filterString.empty()) continue;
    if (filterMatches(text, r.filterString, r.matchType, r.caseSensitive)) return true;
  }
  return false;
}

// On a read error the line is printed and the filters read so far are returned.
std::vector<TrapFilter> getTrapFilters(SnmpDatabase& store, bool enabledOnly) {
  std::vector<TrapFilter> filters;
  guardedVoid(store, "[SNMP DB] Error getting trap filters: ", [&] {
    std::string sql =
        "SELECT id, filter_string, description, match_type, case_sensitive, enabled, hit_count, created_at "
        "FROM snmp_trap_filters";
    if (enabledOnly) sql += " WHERE enabled = 1";
    sql += " ORDER BY created_at DESC, id DESC";  // newest first, also within one second
    auto s = store.db.prepare(sql);
    const NamedCells c(s);
    while (s.step()) {
      TrapFilter f;
      f.id = c.integer("id", 0);
      f.filterString = c.text("filter_string");
      f.description = c.text("description");
      f.matchType = c.text("match_type");
      // A stored empty match_type becomes "contains", which matches what filterMatches does with
      // it anyway.
      if (f.matchType.empty()) f.matchType = "contains";
      f.caseSensitive = c.isOne("case_sensitive");
      f.enabled = c.isOne("enabled");
      f.hitCount = c.integer("hit_count", 0);
      f.createdAt = c.text("created_at");
      filters.push_back(std::move(f));
    }
  });
  return filters;
}

TrapFilterOpResult addTrapFilter(SnmpDatabase& store, const std::string& filterString, const std::string& description,
                                 const std::string& matchType, bool caseSensitive) {
  // The blank test runs before the lock is taken, so a rejected string never touches the database.
  if (isBlank(filterString)) return {false, "Filter string cannot be empty", 0};
  std::lock_guard hold(store.lock);
  try {
    // The duplicate test and the insert run under one hold of the lock, so no other store
    // operation can add the same string between them.
    if (store.db.queryOne("SELECT id FROM snmp_trap_filters WHERE filter_string = ?", {filterString}))
      return {false, "Filter already exists", 0};
    store.db.execute(
        "INSERT INTO snmp_trap_filters (filter_string, description, match_type, case_sensitive, enabled, hit_count) "
        "VALUES (?, ?, ?, ?, 1, 0)",
        {filterString, description, matchType, std::int64_t{caseSensitive ? 1 : 0}});
    // The rowid is read while the lock is still held, so it is this insert's id.
    const std::int64_t id = store.db.lastInsertRowid();
    consoleLine("[SNMP DB] Added trap filter: " + filterString);
    return {true, "Filter added successfully", id};
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error adding trap filter: ") + e.what());
    return failure(e);
  }
}

TrapFilterOpResult setTrapFilterEnabled(SnmpDatabase& store, std::int64_t id, bool enabled) {
  std::lock_guard hold(store.lock);
  try {
    // The changed-row count of 0 is the only not-found test. Setting a filter to the value it
    // already has still counts as a change in SQLite.
    const int changed = store.db.execute("UPDATE snmp_trap_filters SET enabled = ? WHERE id = ?",
                                         {std::int64_t{enabled ? 1 : 0}, id});
    if (changed == 0) return {false, "Filter not found", 0};
    consoleLine("[SNMP DB] Updated trap filter " + std::to_string(id) + " enabled=" + (enabled ? "true" : "false"));
    return {true, "Filter updated successfully", 0};
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error updating trap filter: ") + e.what());
    return failure(e);
  }
}

TrapFilterOpResult removeTrapFilter(SnmpDatabase& store, std::int64_t id) {
  std::lock_guard hold(store.lock);
  try {
    // The look-up and the delete share one hold of the lock, so the not-found answer and the
    // delete agree.
    if (!store.db.queryOne("SELECT filter_string FROM snmp_trap_filters WHERE id = ?", {id}))
      return {false, "Filter not found", 0};
    store.db.execute("DELETE FROM snmp_trap_filters WHERE id = ?", {id});
    consoleLine("[SNMP DB] Removed trap filter ID: " + std::to_string(id));
    return {true, "Filter removed successfully", 0};
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error removing trap filter: ") + e.what());
    return failure(e);
  }
}

// The empty prefix makes failures silent, and an unknown id changes nothing.
void incrementFilterHitCount(SnmpDatabase& store, std::int64_t id) {
  guardedVoid(store, "",
              [&] { store.db.execute("UPDATE snmp_trap_filters SET hit_count = hit_count + 1 WHERE id = ?", {id}); });
}

void storeTrap(SnmpDatabase& store, const TrapRecord& t) {
  guardedVoid(store, "[SNMP DB] Error storing trap: ", [&] {
    store.db.execute(
        "INSERT INTO snmp_trap_history (source_ip, trap_type, trap_oid, sys_uptime, if_index, if_descr, "
        "varbinds_json, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {t.sourceIp, t.trapType, t.trapOid, t.sysUptime, t.ifIndex, t.ifDescr, t.varbindsJson, t.deviceId});
  });
}

// Returns true after the delete, and false, silently, when it throws.
bool clearTrapHistory(SnmpDatabase& store) {
  return guarded(store, "", false, [&] {
    store.db.execute("DELETE FROM snmp_trap_history");
    return true;
  });
}

std::vector<util::Json> getTrapHistory(SnmpDatabase& store, std::int64_t limit) {
  std::vector<util::Json> rows;
  guardedVoid(store, "[SNMP DB] Error getting trap history: ", [&] {
    auto s = store.db.prepare(
        "SELECT id, source_ip, received_at, trap_type, trap_oid, sys_uptime, if_index, if_descr, device_id "
        "FROM snmp_trap_history ORDER BY received_at DESC LIMIT ?");
    // In SQLite a negative LIMIT means no limit, so a negative limit returns the whole history.
    s.bind(1, limit);
    const NamedCells c(s);
    while (s.step()) {
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      for (const char* key : {"source_ip", "received_at", "trap_type", "trap_oid"}) row[key] = c.text(key);
      row["sys_uptime"] = c.storedInteger("sys_uptime", 0);
      // A missing if_index or device_id reads as -1, while a missing sys_uptime reads as 0.
      row["if_index"] = c.storedInteger("if_index", -1);
      row["if_descr"] = c.text("if_descr");
      row["device_id"] = c.storedInteger("device_id", -1);
      rows.push_back(std::move(row));
    }
  });
  return rows;
}

std::vector<util::Json> getTrapFiltersJson(SnmpDatabase& store) {
  std::vector<util::Json> list;
  // getTrapFilters takes and releases the lock itself, so the JSON is built outside it. A read
  // error gives whatever filters were read.
  for (const auto& f : getTrapFilters(store, false)) {
    util::Json row = util::Json::object();
    row["id"] = f.id;
    row["filter_string"] = f.filterString;
    row["description"] = f.description;
    row["match_type"] = f.matchType;
    row["case_sensitive"] = f.caseSensitive;
    row["enabled"] = f.enabled;
    row["hit_count"] = f.hitCount;
    row["created_at"] = f.createdAt;
    list.push_back(std::move(row));
  }
  return list;
}

util::Json getTrapFilterStats(SnmpDatabase& store) {
  std::int64_t counts[3] = {0, 0, 0};
  guardedVoid(store, "[SNMP DB] Error getting trap filter stats: ", [&] {
    const char* queries[] = {"SELECT COUNT(*) AS n FROM snmp_trap_filters",
                             "SELECT COUNT(*) AS n FROM snmp_trap_filters WHERE enabled = 1",
                             "SELECT COALESCE(SUM(hit_count), 0) AS n FROM snmp_trap_filters"};
    std::int64_t read[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      auto s = store.db.prepare(queries[i]);
      // COALESCE turns the NULL sum over an empty table into 0.
      read[i] = s.step() ? NamedCells(s).integer("n", 0) : 0;
    }
    // Counts are copied only after all three queries succeed. A failure in any one leaves all
    // three at 0 rather than a mix of read and unread values.
    for (int i = 0; i < 3; ++i) counts[i] = read[i];
  });
  util::Json stats = util::Json::object();
  stats["total_filters"] = counts[0];
  stats["enabled_filters"] = counts[1];
  stats["total_hits"] = counts[2];
  return stats;
}

}  // namespace snmp::store
