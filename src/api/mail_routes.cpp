// Mail settings and the test mail; the mail library builds every answer.
#include "api/routes.hpp"
#include "mail/route_replies.hpp"
#include "util/json.hpp"

namespace api {

void registerMailRoutes(RouteTable& t) {
  t.add("GET", "/api/email/settings", Guard::Session,
        [](const Request&, Answer& res) { res.json(mail::emailSettingsReply()); });
  t.add("POST", "/api/email/settings", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(mail::saveEmailSettingsReply(req.body)); });
  t.add("POST", "/api/email/test", Guard::Session,
        limitedSlowWork([](const Request&, Answer& res) { res.json(mail::testEmailReply()); }));
}

}  // namespace api
