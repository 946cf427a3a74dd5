// Device groups: a device belongs to at most one. A change and its membership replacement
// run in one transaction, so a member list the database refuses (an id given twice) leaves
// the group as it was.
#include "api/request_body.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
using util::Json;

// Serves device groups: a list with member counts, one group with its devices, and create, update
// and delete. Both reads shape the group columns with groupObject. Create and update check the
// name and description and refuse a name already held by another group. They then write the group
// row and its device_group_map rows inside one util::Transaction through addGroupMembers. Every
// early return inside a transaction happens before commit().
Json groupObject(const util::Row& row) {
  Json group = Json::object();
  group["id"] = row.integer(0);
  group["name"] = util::trimLine(row[1]);
  group["description"] = util::trimLine(row[2]);
  group["color"] = util::trimLine(row[3]);
  return group;
}

void listGroups(const Request&, Answer& res) {
  auto& db = core::mainDb();
  Json data = Json::array();
  for (const auto& row : db.query("SELECT id, name, description, color FROM device_groups ORDER BY name")) {
    Json group = groupObject(row);
    group["device_count"] = util::requireInt64(
        db.queryValue("SELECT COUNT(*) FROM device_group_map WHERE group_id = ?", {row.integer(0)}).value_or("0"));
    data.push_back(std::move(group));
  }
  const auto count = static_cast<std::int64_t>(data.size());
  res.jsonText(jsonSuccessCount(data, count));
}

void getGroup(const Request& req, Answer& res) {
  auto& db = core::mainDb();
  const std::string id = req.param("id");
  auto row = db.queryOne("SELECT id, name, description, color FROM device_groups WHERE id = ?", {id});
  if (!row) {
    res.json(failureReply("Group not found"));
    return;
  }
  Json devices = Json::array();
  for (const auto& d : db.query("SELECT s.id, s.name, s.ip FROM switches s JOIN device_group_map m ON s.id = "
                                "m.switch_id WHERE m.group_id = ? ORDER BY s.name",
                                {id})) {
    Json device = Json::object();
    device["id"] = d.integer(0);
    device["name"] = util::trimLine(d[1]);
    device["ip"] = util::trimLine(d[2]);
    devices.push_back(std::move(device));
  }
  Json group = groupObject(*row);
  // The path text is parsed as a number here, so a non-numeric id fails the request even though
  // the row lookup matched it.
  group["id"] = util::requireInt64(id);
  group["devices"] = std::move(devices);
  res.jsonText(jsonSuccessMessage(group, ""));
}

// Puts the devices in the group, each taken out of the group it was in before.
void addGroupMembers(util::Database& db, std::int64_t groupId, const std::vector<std::int64_t>& ids) {
  // Each device is first removed from whatever group held it, which keeps a device in at most one
  // group. A device moved here therefore silently leaves its old group.
  for (const auto switchId : ids) {
    db.execute("DELETE FROM device_group_map WHERE switch_id = ?", {switchId});
    db.execute("INSERT INTO device_group_map (group_id, switch_id) VALUES (?, ?)", {groupId, switchId});
  }
}

void createGroup(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  if (const auto problem = textFieldProblem(body, {{"name", "Group name", kNameLimit, true},
                                                   {"description", "Description", kTextLimit}});
      !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const std::string name = sanitizedText(body, "name");
  const std::string description = sanitizedText(body, "description");
  if (name.empty()) {
    res.json(failureReply("Group name is required"));
    return;
  }
  auto& db = core::mainDb();
  if (db.queryOne("SELECT id FROM device_groups WHERE name = ?", {name})) {
    res.json(failureReply("A group with this name already exists"));
    return;
  }
  // An absent or null "device_ids" gives an empty list, so the new group starts with no members.
  const bool withDevices = hasNonNull(body, "device_ids");
  const auto ids = withDevices ? deviceIdList(body, "device_ids") : std::vector<std::int64_t>{};
  util::Transaction transaction(db);
  db.execute("INSERT INTO device_groups (name, description, color) VALUES (?, ?, '#4285F4')", {name, description});
  // Read inside the transaction, straight after the insert, so the value is this group's id. If no
  // value comes back, the empty fallback makes requireInt64 fail before commit.
  const std::int64_t id = util::requireInt64(db.queryValue("SELECT last_insert_rowid()").value_or(""));
  addGroupMembers(db, id, ids);
  transaction.commit();
  res.json(util::successIdReply(id));
}

void updateGroup(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  const Json body = parseBody(req.body);
  if (const auto problem = textFieldProblem(body, {{"name", "Group name", kNameLimit, true},
                                                   {"description", "Description", kTextLimit}});
      !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const std::string name = sanitizedText(body, "name");
  const std::string description = sanitizedText(body, "description");
  if (name.empty()) {
    res.json(failureReply("Group name is required"));
    return;
  }
  auto& db = core::mainDb();
  // "id != ?" lets a group keep its own name on update.
  if (db.queryOne("SELECT id FROM device_groups WHERE name = ? AND id != ?", {name, id})) {
    res.json(failureReply("A group with this name already exists"));
    return;
  }
  const bool withDevices = hasNonNull(body, "device_ids");
  // An absent or null "device_ids" is also an empty list here. Because all memberships are cleared
  // below, an update without that field leaves the group empty.
  const auto ids = withDevices ? deviceIdList(body, "device_ids") : std::vector<std::int64_t>{};
  util::Transaction transaction(db);
  // No changed row means there is no such group, and the return comes before commit().
  if (db.execute("UPDATE device_groups SET name = ?, description = ? WHERE id = ?", {name, description, id}) == 0) {
    res.json(failureReply("Group not found"));
    return;
  }
  db.execute("DELETE FROM device_group_map WHERE group_id = ?", {id});
  addGroupMembers(db, util::requireInt64(id), ids);
  transaction.commit();
  res.json(util::successReply());
}

void deleteGroup(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  auto& db = core::mainDb();
  util::Transaction transaction(db);
  // Memberships go before the group row. If the group is missing, the return comes before
  // commit().
  db.execute("DELETE FROM device_group_map WHERE group_id = ?", {id});
  if (db.execute("DELETE FROM device_groups WHERE id = ?", {id}) == 0) {
    res.json(failureReply("Group not found"));
    return;
  }
  transaction.commit();
  res.json(util::successReply());
}

}  // namespace

void registerDeviceGroupRoutes(RouteTable& t) {
  t.add("GET", "/api/device-groups", Guard::Session, replyingFailures(listGroups));
  t.add("GET", "/api/device-groups/@id", Guard::Session, replyingFailures(getGroup));
  t.add("POST", "/api/device-groups", Guard::OperatorOrAdmin, replyingFailures(createGroup));
  t.add("PUT", "/api/device-groups/@id", Guard::OperatorOrAdmin, replyingFailures(updateGroup));
  t.add("DELETE", "/api/device-groups/@id", Guard::OperatorOrAdmin, replyingFailures(deleteGroup));
}

}  // namespace api
