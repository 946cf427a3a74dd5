// A database file as lines, to compare two files that should be the same.
#pragma once

#include <string>
#include <vector>

#include "util/database.hpp"

namespace test_support {

// Its objects in rowid order with their SQL, the pragmas that show its shape and soundness, and
// every row of every table, with time stamps masked: they carry the moment the file was made.
inline std::vector<std::string> describeDatabase(util::Database& db) {
  std::vector<std::string> out;
  for (auto& r : db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"))
    out.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3]);
  for (const char* pragma : {"journal_mode", "page_count", "freelist_count", "integrity_check", "user_version"})
    out.push_back(std::string(pragma) + "=" + db.queryValue(std::string("PRAGMA ") + pragma).value_or("-"));
  for (auto& t : db.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid")) {
    for (auto& row : db.query("SELECT * FROM \"" + t[0] + "\"")) {
      std::string line = t[0];
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string& v = row[i];
        const bool stamp = v.size() == 19 && v[4] == '-' && v[10] == ' ' && v[13] == ':';
        line += "|" + (stamp ? std::string("<time>") : v);
      }
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace test_support
