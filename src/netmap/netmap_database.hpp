// The network-map store: the one owner of netmap.db.
//
// Contract: NetMapDatabase holds the single connection to netmap.db and one re-entrant lock
// that every store operation takes around all of its statements, so operations never
// interleave. The lock is re-entrant because an operation may call another while it holds
// it (confirming a pending connection adds the connection). The only other lock taken
// inside it is the console's line lock. No busy timeout: nothing else writes the file.
//
// Each operation handles a database error in one of three ways, stated in its header:
// (1) prints "[NetMap DB] Error <what>: <message>" and returns its neutral value, (2) returns
// its neutral value silently, or (3) lets util::DbError reach the caller (after the lock is
// left). Values are always bound; an empty text is bound as '' and never as NULL.
//
// Foreign keys are declared in the schema but never enforced: operations that remove a map
// device delete its dependent rows themselves.
//
// The store is opened once by the facade at start-up and published as globalNetMapDb();
// every caller tests it first (absent means "no network map").
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "util/database.hpp"
#include "util/named_cells.hpp"

namespace netmap {

struct NetMapDatabase {
  util::Database db;
  std::string path;
  std::recursive_mutex lock;
};

using NetMapDatabasePtr = std::shared_ptr<NetMapDatabase>;

// PROGRAMDATA data folder / "netmap.db"; makes the folder when it is missing (errors are
// ignored: the open that follows reports them).
std::string getNetMapDbPath();

// Opens (creating) the file and runs the schema statements in order; the tolerated
// migrations may fail silently, any other failure throws util::DbError and no store is
// returned. An empty path means getNetMapDbPath().
NetMapDatabasePtr newNetMapDatabase(const std::string& path);

// Starts building the data folder's netmap.db on a worker thread when there is none (see
// util::makeDatabaseFileAhead), for the dashboard's start-up: the newNetMapDatabase("") that
// follows then finds the file made. Written from `image` (see makeNetMapImage) instead of
// built when there is one. Never throws.
void makeNetMapDatabaseFileAhead(const util::StampedImageView* image = nullptr);
// The file makeNetMapDatabaseFileAhead builds, as an image made by building it twice (see
// util::makeStampedImage); nullopt when it depends on more than the time it is made.
std::optional<util::StampedImage> makeNetMapImage();
// The image made when the dashboard was built, or nullptr; defined by a source the build
// generates (src/core/tools/store_db_images.cpp), for the dashboard only.
const util::StampedImageView* builtNetMapImage();

// The process-wide store; empty until the facade publishes it. Thread-safe.
NetMapDatabasePtr globalNetMapDb();
void setGlobalNetMapDb(NetMapDatabasePtr store);

}  // namespace netmap
