// The SNMP store: the one owner of snmp.db.
//
// Contract: SnmpDatabase holds the single connection to snmp.db and the mutex that every
// store operation takes around all of its statements, so operations never interleave and a
// look-up followed by a write is atomic with respect to other operations (no transaction).
// No operation calls another while it holds the mutex; the only lock taken inside it is the
// console's line lock. Operations print "[SNMP DB] Error <what>: <message>" and return a
// neutral value instead of throwing, except where a header says an error reaches the caller.
//
// The store is opened once by the start-up and published as globalSnmpDb(); every caller
// tests it before use (absent means "SNMP database not initialized"). Other readers of
// snmp.db (the network map) open connections of their own; WAL lets them read meanwhile.
//
// Secrets: SNMP communities and v3 passwords are written in the stored-secret form
// ("ENC:", core cipher) and handed back decrypted to in-process callers (the poller needs
// them); anything that leaves the process goes through maskDeviceSecrets first.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/database.hpp"
#include "util/named_cells.hpp"

namespace snmp::store {

struct SnmpDatabase {
  util::Database db;
  std::string path;
  std::mutex lock;
};

using SnmpDatabasePtr = std::shared_ptr<SnmpDatabase>;

// PROGRAMDATA data folder / "snmp.db"; makes the folder when it is missing (errors ignored:
// the open that follows reports them).
std::string getSnmpDbPath();

// Opens (creating) the file, sets WAL, synchronous=NORMAL, cache and temp store, and creates
// every table and index but the two trap tables. An empty path means getSnmpDbPath().
// Throws util::DbError when the file cannot be opened or a set-up statement fails.
SnmpDatabasePtr newSnmpDatabase(const std::string& path);

// Starts building the data folder's snmp.db on a worker thread when there is none (see
// util::makeDatabaseFileAhead), with the two trap tables too, for the dashboard's start-up:
// the newSnmpDatabase("") that follows then finds the file made. Written from `image` (see
// makeSnmpImage) instead of built when there is one. Never throws.
void makeSnmpDatabaseFileAhead(const util::StampedImageView* image = nullptr);
// The file makeSnmpDatabaseFileAhead builds, as an image made by building it twice (see
// util::makeStampedImage); nullopt when it depends on more than the time it is made.
std::optional<util::StampedImage> makeSnmpImage();
// The image made when the dashboard was built, or nullptr; defined by a source the build
// generates (src/core/tools/store_db_images.cpp), for the dashboard only.
const util::StampedImageView* builtSnmpImage();

// The trap receiver makes these when it is created; until then trap operations fail on
// the missing tables. Neither throws.
void createTrapHistoryTable(SnmpDatabase& store);
void createTrapFiltersTable(SnmpDatabase& store);

// The process-wide store; empty until the start-up publishes it. Thread-safe.
SnmpDatabasePtr globalSnmpDb();
void setGlobalSnmpDb(SnmpDatabasePtr store);

// Start-up of the store alone: opens the default file, publishes it and synchronises the
// devices from switches.db (when the path is not empty). False, with a console line, when
// the file cannot be opened; globalSnmpDb() then stays empty.
bool startSnmpStore(const std::string& switchesDbPath);

// The cell rules and the reader by column name are the system's own (util/named_cells.hpp);
// the store's reads use them under these names.
using util::cellInt;
using util::cellIsInteger;
using util::cellText;
using util::NamedCells;

}  // namespace snmp::store
