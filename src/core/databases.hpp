// The dashboard's two databases, switches.db ("main") and users.db ("users").
//
// Route handlers run on a thread pool, so instead of one shared connection each thread gets
// its own connection to each file (opened on first use with a 5,000 ms busy timeout and WAL),
// and transactions never interleave. The bootstrap sets the paths once at start-up, before
// any other thread runs; afterwards the accessors are thread-safe.
#pragma once

#include <string>

#include "util/database.hpp"

namespace core {

void setMainDbPath(const std::string& path);
bool mainDbConfigured();
// This thread's connection to switches.db; throws util::DbError when it cannot be opened
// and std::runtime_error("Database not connected") before the bootstrap has run.
util::Database& mainDb();
// Hands a connection the bootstrap opened to switches.db to this thread, as its mainDb().
void adoptMainDb(util::Database db);

void setUsersDbPath(const std::string& path);  // "" leaves users.db unset
// This thread's connection to users.db, or nullptr when users.db is unset or cannot be
// opened (then only the built-in administrator can sign in).
util::Database* usersDb();

}  // namespace core
