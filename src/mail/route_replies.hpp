// The JSON answers of the dashboard's mail routes, ready to send: the route checks the
// session or role and writes the returned object as its body (status 200,
// application/json). Each function catches every error itself, prints the route's error line
// and answers {"success": false, "error": ...}, so a route handler is one call.
// Synchronous: the test mail and the syslog mail run their SMTP exchange inside the call.
// Thread-safe as the functions they call.
#pragma once

#include <string_view>

#include "util/json_fwd.hpp"

namespace mail {

// GET /api/email/settings: the stored settings without the password (bare object, no
// "success" key), the defaults when nothing is stored.
util::Json emailSettingsReply();

// POST /api/email/settings with the raw request body.
util::Json saveEmailSettingsReply(std::string_view requestBody);

// POST /api/email/test: mails the test page with the stored settings.
util::Json testEmailReply();

// POST /api/syslog/notify after the route has parsed the body and accepted the caller:
// reads the eight notification keys, checks the settings and the severity's switch, and
// mails the message.
util::Json syslogNotifyReply(const util::Json& notification);
// The same with the raw request body, parsed here: a body that is not JSON is answered and
// printed like every other failure of the route.
util::Json syslogNotifyRequestReply(std::string_view requestBody);

}  // namespace mail
