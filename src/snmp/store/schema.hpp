// The layout of snmp.db: every table and index the system keeps there, in creation order.
// This file is the one definition of the layout; the network map reads the same file by it.
// Tables that already exist are left exactly as they are (no migration).
#pragma once

#include <string_view>
#include <vector>

namespace snmp::store::schema {

struct SchemaItem {
  std::string_view name;
  std::string_view sql;  // CREATE ... IF NOT EXISTS
};

// The connection settings, run first and in this order.
const std::vector<std::string_view>& pragmas();
// Every table and index created when the store opens, in order (the trap tables excluded).
const std::vector<SchemaItem>& storeItems();

extern const std::string_view kTrapHistoryTable;
extern const std::string_view kTrapFiltersTable;

}  // namespace snmp::store::schema
