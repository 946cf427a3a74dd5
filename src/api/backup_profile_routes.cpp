// Backup profiles: when devices are backed up (a device may belong to several). A profile's
// next run is computed here whenever it is created or changed; the schedulers advance it
// afterwards. A change and its membership replacement run in one transaction, so a member
// list the database refuses (an id given twice) leaves the profile as it was. The profile
// page's device list (/api/profile-devices) is here too.
#include "api/request_body.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "jobs/profile_schedule.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
using util::Json;

// Stored run times are empty text until a run happens; the API shows "Never" instead of an empty
// string.
std::string runText(const std::string& stored) { return stored.empty() ? "Never" : stored; }

// Reads columns 0 to 8 by position, so every SELECT that feeds it must list id, name, description,
// schedule_type, schedule_time, schedule_day, last_run, next_run and enabled in exactly that
// order.
Json profileObject(const util::Row& row) {
  Json profile = Json::object();
  profile["id"] = row.integer(0);
  profile["name"] = row[1];
  profile["description"] = row[2];
  profile["schedule_type"] = row[3];
  profile["schedule_time"] = row[4];
  profile["schedule_day"] = row[5];
  profile["last_run"] = runText(row[6]);
  profile["next_run"] = runText(row[7]);
  profile["enabled"] = row.integer(8);
  return profile;
}

// The LEFT JOIN keeps profiles that have no members; for those, COUNT(spm.switch_id) counts no
// non-null ids and yields 0.
void listProfiles(const Request&, Answer& res) {
  Json data = Json::array();
  for (const auto& row : core::mainDb().query(
           "SELECT bp.id, bp.name, bp.description, bp.schedule_type, bp.schedule_time, bp.schedule_day, "
           "bp.last_run, bp.next_run, bp.enabled, COUNT(spm.switch_id) as device_count FROM backup_profiles bp "
           "LEFT JOIN switch_profile_map spm ON bp.id = spm.profile_id GROUP BY bp.id ORDER BY bp.name")) {
    Json profile = profileObject(row);
    // Column 9 exists only in this query, which is why device_count is added here and not in
    // profileObject.
    profile["device_count"] = row.integer(9);
    data.push_back(std::move(profile));
  }
  const auto count = static_cast<std::int64_t>(data.size());
  res.jsonText(jsonSuccessCount(data, count));
}

// The id is passed as text straight from the path. A missing profile gets a failure reply, and its
// membership list is never read.
void getProfile(const Request& req, Answer& res) {
  auto& db = core::mainDb();
  const std::string id = req.param("id");
  auto row = db.queryOne(
      "SELECT id, name, description, schedule_type, schedule_time, schedule_day, last_run, next_run, enabled FROM "
      "backup_profiles WHERE id = ?",
      {id});
  if (!row) {
    res.json(failureReply("Profile not found"));
    return;
  }
  Json devices = Json::array();
  for (const auto& d : db.query("SELECT switch_id FROM switch_profile_map WHERE profile_id = ?", {id}))
    devices.push_back(d.integer(0));
  Json profile = profileObject(*row);
  profile["devices"] = std::move(devices);
  res.jsonText(jsonSuccessMessage(profile, ""));
}

// The trimmed, validated body of a create or update request, with the next run already computed
// from the schedule fields.
struct ProfileFields {
  std::string name, description, type, time, day;
  std::int64_t enabled = 0;
  bool withDevices = false;
  std::vector<std::int64_t> devices;
  std::string nextRun;
};

// Name and description are trimmed of blanks and then of quotes; the schedule fields are trimmed
// of quotes only. The required fields go through the require helpers, and enabled is read with 0
// passed as its default.
ProfileFields readProfile(const Json& body) {
  ProfileFields p;
  p.name = trimBlankThenQuotes(util::requireString(body, "name"));
  p.description = trimBlankThenQuotes(util::optString(body, "description"));
  p.type = trimQuotes(util::requireString(body, "schedule_type"));
  p.time = trimQuotes(util::requireString(body, "schedule_time"));
  p.day = trimQuotes(util::optString(body, "schedule_day"));
  p.enabled = util::requireInt(body, "enabled", 0);
  p.withDevices = hasNonNull(body, "devices");
  if (p.withDevices) p.devices = deviceIdList(body, "devices");
  // An empty result from the schedule calculation is stored as "TBD", so next_run is never left as
  // an empty string; an empty string would read back as "Never".
  p.nextRun = jobs::calculateNextRun(p.type, p.time, p.day);
  if (p.nextRun.empty()) p.nextRun = "TBD";
  return p;
}

// One INSERT per id, in list order. An id given twice makes the database refuse the second row,
// and the exception leaves the caller's transaction uncommitted.
void addProfileMembers(util::Database& db, std::int64_t profileId, const std::vector<std::int64_t>& ids) {
  for (const auto switchId : ids)
    db.execute("INSERT INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", {profileId, switchId});
}

// The schedule fields are printed on every pass of the scheduler: short and on one line.
std::string profileFieldProblem(const Json& body) {
  // The required flag is set for every field except description. Schedule fields are capped at 32
  // characters.
  return textFieldProblem(body, {{"name", "Profile name", kNameLimit, true},
                                 {"description", "Description", kTextLimit},
                                 {"schedule_type", "Schedule type", 32, true},
                                 {"schedule_time", "Schedule time", 32, true},
                                 {"schedule_day", "Schedule day", 32, true}});
}

void createProfile(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  // Validation runs before anything is read from the database, so an invalid body costs no query.
  if (const auto problem = profileFieldProblem(body); !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const ProfileFields p = readProfile(body);
  auto& db = core::mainDb();
  // The name check runs before the transaction starts. A missing COUNT value falls back to "0",
  // which means no clash.
  if (util::requireInt64(db.queryValue("SELECT COUNT(*) FROM backup_profiles WHERE name = ?", {p.name}).value_or("0")) > 0) {
    res.json(failureReply("A profile with this name already exists"));
    return;
  }
  util::Transaction transaction(db);
  db.execute(
      "INSERT INTO backup_profiles (name, description, schedule_type, schedule_time, schedule_day, last_run, "
      "next_run, enabled) VALUES (?, ?, ?, ?, ?, '', ?, ?)",
      {p.name, p.description, p.type, p.time, p.day, p.nextRun, p.enabled});
  // last_insert_rowid is read on the same connection, inside the transaction, right after the
  // INSERT, so it is this profile's id.
  const std::int64_t id = util::requireInt64(db.queryValue("SELECT last_insert_rowid()").value_or(""));
  addProfileMembers(db, id, p.devices);
  transaction.commit();
  res.json(util::successIdReply(id));
}

void updateProfile(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  const Json body = parseBody(req.body);
  if (const auto problem = profileFieldProblem(body); !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const ProfileFields p = readProfile(body);
  auto& db = core::mainDb();
  // The profile's own row is excluded, so keeping the current name is not a clash.
  if (util::requireInt64(
          db.queryValue("SELECT COUNT(*) FROM backup_profiles WHERE name = ? AND id != ?", {p.name, id}).value_or("0")) > 0) {
    res.json(failureReply("A profile with this name already exists"));
    return;
  }
  util::Transaction transaction(db);
  // A count of 0 changed rows means no profile has this id. The reply is sent before commit, so
  // the transaction is never committed.
  if (db.execute("UPDATE backup_profiles SET name = ?, description = ?, schedule_type = ?, schedule_time = ?, "
                 "schedule_day = ?, enabled = ?, next_run = ? WHERE id = ?",
                 {p.name, p.description, p.type, p.time, p.day, p.enabled, p.nextRun, id}) == 0) {
    res.json(failureReply("Profile not found"));
    return;
  }
  // Membership is replaced, not merged: every old row for the profile is removed, then the new
  // list is inserted in the same transaction.
  db.execute("DELETE FROM switch_profile_map WHERE profile_id = ?", {id});
  addProfileMembers(db, util::requireInt64(id), p.devices);
  transaction.commit();
  res.json(util::successReply());
}

void deleteProfile(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  auto& db = core::mainDb();
  util::Transaction transaction(db);
  // Member rows are removed before the profile row. If the profile turns out not to exist, the
  // early return skips commit.
  db.execute("DELETE FROM switch_profile_map WHERE profile_id = ?", {id});
  if (db.execute("DELETE FROM backup_profiles WHERE id = ?", {id}) == 0) {
    res.json(failureReply("Profile not found"));
    return;
  }
  transaction.commit();
  res.json(util::successReply());
}

// The path id is not read: every switch is listed, sorted by name, with its id, ip and name.
void profileDevices(const Request&, Answer& res) {
  Json list = Json::array();
  for (const auto& row : core::mainDb().query("SELECT id, ip, name FROM switches ORDER BY name")) {
    Json device = Json::object();
    device["id"] = row.integer(0);
    device["ip"] = row[1];
    device["name"] = row[2];
    list.push_back(std::move(device));
  }
  res.json(list);
}

}  // namespace

// Reading needs a session; creating, changing and deleting need an operator or admin. Each handler
// is wrapped so that a thrown error becomes a failure reply with the given prefix.
void registerBackupProfileRoutes(RouteTable& t) {
  t.add("GET", "/api/backup-profiles", Guard::Session,
        replyingFailures(listProfiles, "Error fetching backup profiles: "));
  t.add("GET", "/api/backup-profiles/@id", Guard::Session, replyingFailures(getProfile, "Error fetching profile: "));
  t.add("POST", "/api/backup-profiles", Guard::OperatorOrAdmin,
        replyingFailures(createProfile, "Error creating profile: "));
  t.add("PUT", "/api/backup-profiles/@id", Guard::OperatorOrAdmin,
        replyingFailures(updateProfile, "Error updating profile: "));
  t.add("DELETE", "/api/backup-profiles/@id", Guard::OperatorOrAdmin, replyingFailures(deleteProfile));
  t.add("GET", "/api/profile-devices/@id", Guard::Session,
        replyingFailures(profileDevices, "Error fetching devices: "));
}

}  // namespace api
