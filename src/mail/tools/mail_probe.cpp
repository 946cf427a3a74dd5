// mail-probe: runs one operation of the mail library the way the dashboard would, with the
// settings in $PROGRAMDATA/Velmora/email_config.json, and prints "RESULT <json>" last.
//
//   mail-probe [--timeout-ms N] [--test-codec] OPERATION [JSON]
//
// Operations: send {"subject","body","recipients"}, test, get-settings, save-settings <body>,
// export-settings, import-settings <object>, backup {"device","status","details"},
// backup-failure {"device","details"}, restore-failure {"device","details"},
// snmp {"address","name","title","severity","message","trap_type","details"},
// syslog-notify <notification body>.
// --test-codec stands in for the dashboard's stored-secret cipher with a reversible
// encoding that carries the same "ENC:" prefix, so tests can see that the password is
// stored encoded and decoded before AUTH.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "mail/email_settings_file.hpp"
#include "mail/notification_senders.hpp"
#include "mail/route_replies.hpp"
#include "mail/secret_codec.hpp"
#include "mail/smtp_client.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace {
// Every operation that yields an EmailSendResult is reduced to these two fields, so the RESULT of
// send and of each notification operation carries only success and message.
util::Json resultJson(const mail::EmailSendResult& result) {
  return util::Json{{"success", result.success}, {"message", result.message}};
}

// Only an object under "details" is read; a missing key or any other value gives an empty map.
// String values are kept as they are and any other value becomes its JSON text, so {"size":3}
// stores "3" and {"ok":true} stores "true".
mail::DetailsMap detailsOf(const util::Json& arg) {
  mail::DetailsMap details;
  if (auto it = arg.find("details"); it != arg.end() && it->is_object())
    for (const auto& [key, value] : it->items()) details[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return details;
}

std::string str(const util::Json& arg, const char* key) { return util::optString(arg, key); }

// Exit status 2 marks a bad command line; every operation that runs, even one that fails, exits 0
// after printing its RESULT line.
int usage() {
  std::cerr << "usage: mail-probe [--timeout-ms N] [--test-codec] OPERATION [JSON]\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  // Options are read only while arguments start with "--"; the first other argument is the
  // operation, so an option written after it is taken as the JSON argument instead.
  for (; i < args.size() && util::startsWith(args[i], "--"); ++i) {
    // "--timeout-ms" as the last argument, with no value after it, falls through to the final else
    // and prints usage.
    if (args[i] == "--timeout-ms" && i + 1 < args.size()) {
      const auto ms = util::parseInt64(args[++i]);
      if (!ms || *ms <= 0) return usage();
      // The one value is passed for both timeouts given to setSmtpTimeouts.
      mail::setSmtpTimeouts({std::chrono::milliseconds(*ms), std::chrono::milliseconds(*ms)});
    } else if (args[i] == "--test-codec") {
      mail::setSecretCodec(
          [](std::string_view plain) {
            // The test encoding reverses the text, then Base64-encodes it behind "ENC:", so "abc"
            // is stored as "ENC:" followed by the Base64 of "cba".
            std::string reversed(plain.rbegin(), plain.rend());
            return "ENC:" + util::encodeBase64(reversed);
          },
          [](std::string_view stored) {
            // A value without the prefix is returned unchanged, so an unencoded password is used
            // as written.
            if (!util::startsWith(stored, "ENC:")) return std::string(stored);
            // substr(4) skips exactly the four characters of "ENC:".
            auto decoded = util::decodeBase64(stored.substr(4));
            // Invalid Base64 after the prefix throws; when that happens during an operation, the
            // catch below reports it as probe_error.
            if (!decoded) throw std::runtime_error("bad stored secret");
            return std::string(decoded->rbegin(), decoded->rend());
          });
    } else {
      return usage();
    }
  }
  if (i >= args.size()) return usage();
  const std::string op = args[i];
  // Only the argument right after the operation is used; when there is none the operation gets
  // "{}".
  const std::string argText = i + 1 < args.size() ? args[i + 1] : "{}";

  util::Json result;
  try {
    const util::Json arg = util::parseJsonOrNull(argText);
    if (op == "send") {
      std::vector<std::string> recipients;
      if (auto it = arg.find("recipients"); it != arg.end())
        for (const auto& r : *it) recipients.push_back(r.get<std::string>());
      result = resultJson(mail::sendEmail(mail::loadEmailConfig(), recipients, str(arg, "subject"), str(arg, "body")));
    } else if (op == "test") {
      result = mail::testEmailReply();
    } else if (op == "get-settings") {
      result = mail::emailSettingsReply();
    } else if (op == "save-settings") {
      // save-settings receives the raw argument text, not the parsed JSON.
      result = mail::saveEmailSettingsReply(argText);
    } else if (op == "export-settings") {
      result = mail::exportEmailSettings();
    } else if (op == "import-settings") {
      // import-settings reports success whenever importEmailSettings returns without throwing.
      mail::importEmailSettings(arg);
      result = util::Json{{"success", true}};
    } else if (op == "backup") {
      result = resultJson(mail::sendBackupNotification(mail::loadEmailConfig(), str(arg, "device"), str(arg, "status"),
                                                       detailsOf(arg)));
    } else if (op == "backup-failure") {
      result = resultJson(mail::sendBackupFailureNotification(mail::loadEmailConfig(), str(arg, "device"), detailsOf(arg)));
    } else if (op == "restore-failure") {
      result = resultJson(mail::sendRestoreFailureNotification(mail::loadEmailConfig(), str(arg, "device"), detailsOf(arg)));
    } else if (op == "snmp") {
      result = resultJson(mail::sendSnmpNotification(mail::loadEmailConfig(), str(arg, "address"), str(arg, "name"),
                                                     str(arg, "title"), str(arg, "severity"), str(arg, "message"),
                                                     str(arg, "trap_type"), str(arg, "details")));
    } else if (op == "syslog-notify") {
      result = mail::syslogNotifyReply(arg);
    } else {
      // An unknown operation prints usage and exits 2 without any RESULT line.
      return usage();
    }
  } catch (const std::exception& e) {
    // Any exception becomes success false with its text under probe_error; the RESULT line is
    // still printed and the exit status stays 0.
    result = util::Json{{"success", false}, {"probe_error", e.what()}};
  }
  util::consoleLine("RESULT " + util::dumpJson(result));
  return 0;
}
