/*
 * Tests how email settings are saved into, read from, exported from and imported into the settings
 * file under the fixture's data folder, and how the route reply helpers report success and
 * failure. Saves merge the posted keys into whatever object is already stored and leave the file
 * untouched when they fail. The password is stored only in encoded form and never appears in
 * browser views, exports or error text. Each test starts from an empty temporary folder and reads
 * the file back as raw text or parsed JSON.
 */
#include "mail/email_settings_file.hpp"

#include <sys/stat.h>

#include "mail/email_config.hpp"
#include "mail/route_replies.hpp"
#include "mail_test_support.hpp"
#include "util/json.hpp"

namespace {
using util::Json;

// Adds a ready-made request body and readers for the stored file to the shared mail fixture.
class EmailSettingsFile : public mailtest::MailTest {
 protected:
  // A body holding every key the save path requires; the tests below remove or change single keys
  // of it.
  static Json postedSettings() {
    return Json{{"smtp_server", "mx.example"},       {"smtp_port", 465},
                {"security", "SSL/TLS"},             {"username", "mailer"},
                {"from_address", "v@example.test"},  {"to_addresses", {"ops@example.test"}},
                {"source_description", "HQ"},        {"notifications_enabled", true},
                {"backup_notify", false}};
  }
  // Throws if the file is not valid JSON, so tests that write damaged text read it with readConfig
  // instead.
  Json stored() const { return Json::parse(readConfig()); }
  // Only the permission bits are kept, so a mode such as 0100600 compares as 0600.
  unsigned mode() const {
    struct stat st{};
    stat(configPath().c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(EmailSettingsFile, SaveMergesIntoTheStoredObject) {
  // The stored keys that the form never sends, such as custom and summary_schedule, must survive
  // the merge.
  writeConfig(R"({"summary_schedule": "weekly", "smtp_server": "old", "custom": 1, "syslog_notify_error": true})");
  Json body = postedSettings();
  body["security"] = "STARTTLS";
  body["snmp_notify_enabled"] = true;
  body["tls_verify"] = false;
  body["smtp_port"] = "587";  // copied as it came
  // A key outside the known set is dropped rather than written, so it is absent from the key list
  // below.
  body["unknown_key"] = "ignored";
  mail::saveEmailSettings(body);

  const Json saved = stored();
  std::vector<std::string> keys;
  for (const auto& item : saved.items()) keys.push_back(item.key());
  // Stored keys keep their places and smtp_server is overwritten where it stood; new keys follow
  // in the body's order, then the derived use_tls, then the optional switches.
  EXPECT_EQ(keys, (std::vector<std::string>{"summary_schedule", "smtp_server", "custom", "syslog_notify_error",
                                            "smtp_port", "security", "username", "from_address", "to_addresses",
                                            "source_description", "notifications_enabled", "backup_notify", "use_tls",
                                            "snmp_notify_enabled", "tls_verify"}));
  EXPECT_EQ(saved["smtp_server"], "mx.example");
  EXPECT_EQ(saved["smtp_port"], "587");
  // use_tls is derived from security: STARTTLS gives true here and SSL/TLS gives false below.
  EXPECT_EQ(saved["use_tls"], true);
  EXPECT_EQ(saved["tls_verify"], false);
  EXPECT_EQ(saved["syslog_notify_error"], true);
  // The file holds the encoded password, so every save leaves it readable by its owner only.
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(readConfig().find('\n'), std::string::npos);  // compact

  mail::saveEmailSettings(postedSettings());  // SSL/TLS
  // Saving again recomputes use_tls instead of keeping the earlier true.
  EXPECT_EQ(stored()["use_tls"], false);
}

TEST_F(EmailSettingsFile, MissingRequiredKeyChangesNothing) {
  writeConfig(R"({"smtp_server": "keep"})");
  // One key from the front of the body and one from the end, to show that any missing required key
  // stops the save.
  for (const char* key : {"smtp_port", "backup_notify"}) {
    Json body = postedSettings();
    body.erase(key);
    try {
      mail::saveEmailSettings(body);
      FAIL() << "no error for " << key;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("key not found: ") + key);
    }
    // The exception comes before any write, so the byte-for-byte text of the file stays the same.
    EXPECT_EQ(readConfig(), R"({"smtp_server": "keep"})");
  }
  // A stored file that does not parse makes the merge fail too, and the damaged text is kept as it
  // was.
  writeConfig("{broken");
  EXPECT_THROW(mail::saveEmailSettings(postedSettings()), std::exception);
  EXPECT_EQ(readConfig(), "{broken");
}

TEST_F(EmailSettingsFile, PasswordIsStoredEncodedAndOnlyANewOneReplacesIt) {
  useTestCodec();
  Json body = postedSettings();
  body["password"] = "s3cret";
  mail::saveEmailSettings(body);
  // Saved through the test codec from useTestCodec; loading decodes the stored value back to the
  // plain text.
  EXPECT_EQ(stored()["password"], "ENC:" + util::encodeBase64("s3cret"));
  EXPECT_EQ(mail::loadEmailConfig().password, "s3cret");

  // An empty string, the mask shown to the browser, null and a non-string each mean no new
  // password, so the stored encoded one is kept.
  for (Json keep : {Json(""), Json(std::string(mail::kMaskedPassword)), Json(nullptr), Json(42)}) {
    body["password"] = keep;
    mail::saveEmailSettings(body);
    EXPECT_EQ(stored()["password"], "ENC:" + util::encodeBase64("s3cret")) << keep.dump();
  }
  // A body with no password key at all also keeps the stored one.
  body.erase("password");
  mail::saveEmailSettings(body);
  EXPECT_EQ(mail::loadEmailConfig().password, "s3cret");

  writeConfig(R"({"password": "left-plain"})");  // from before passwords were encoded
  mail::saveEmailSettings(body);
  // The test codec returns text without its prefix unchanged, so the plain value loads as the
  // password and the save writes it back encoded.
  EXPECT_EQ(stored()["password"], "ENC:" + util::encodeBase64("left-plain"));
}

TEST_F(EmailSettingsFile, BrowserViewNeverHoldsThePassword) {
  // With no settings file the browser gets the full default set.
  const Json defaults = mail::readEmailSettingsForBrowser();
  EXPECT_EQ(defaults, mail::defaultEmailSettings());
  EXPECT_EQ(defaults["summary_schedule"], "daily");
  EXPECT_EQ(defaults["summary_time"], "23:00");
  // The default set has 21 keys and no password among them.
  EXPECT_EQ(defaults.size(), 21u);
  EXPECT_FALSE(defaults.contains("password"));

  writeConfig(R"({"smtp_server": "mx", "password": "ENC:abc", "x": [1]})");
  // Only the password is removed; unknown stored keys such as x pass through to the browser.
  EXPECT_EQ(mail::emailSettingsReply(), Json::parse(R"({"smtp_server": "mx", "x": [1]})"));

  writeConfig("not json");
  const Json reply = mail::emailSettingsReply();
  EXPECT_EQ(reply["success"], false);
  // The failure is logged with this prefix followed by the reason, and the reply carries success
  // false.
  EXPECT_TRUE(util::startsWith(lines_.back(), "[ERROR] Failed to load email settings: "));
}

TEST_F(EmailSettingsFile, ExportMasksAndImportKeepsTheStoredPassword) {
  useTestCodec();
  // Exporting with no settings file yields an empty object instead of throwing.
  EXPECT_EQ(mail::exportEmailSettings(), Json::object());
  writeConfig(R"({"smtp_server": "mx", "password": "ENC:c2VjcmV0"})");
  const Json exported = mail::exportEmailSettings();
  // The encoded stored value is replaced by the mask, so an export file never holds the secret.
  EXPECT_EQ(exported["password"], mail::kMaskedPassword);

  Json imported = exported;
  imported["smtp_server"] = "other";
  // The imported mask is read as keep what is stored, so the original encoded value returns
  // unchanged next to the new server.
  mail::importEmailSettings(imported);
  EXPECT_EQ(stored(), Json::parse(R"({"smtp_server": "other", "password": "ENC:c2VjcmV0"})"));
  EXPECT_EQ(mode(), 0600u);

  mail::importEmailSettings(Json{{"smtp_server", "x"}, {"password", "typed"}});
  EXPECT_EQ(stored()["password"], "ENC:" + util::encodeBase64("typed"));

  std::filesystem::remove(configPath());
  // With no stored file there is no password to keep, so the key is left out entirely.
  mail::importEmailSettings(Json{{"smtp_server", "x"}, {"password", std::string(mail::kMaskedPassword)}});
  EXPECT_FALSE(stored().contains("password"));  // the mask is never stored as a password
  // An import that is not a JSON object throws.
  EXPECT_THROW(mail::importEmailSettings(Json::array()), std::exception);
}

TEST_F(EmailSettingsFile, RouteRepliesForBadInput) {
  // Body text that does not parse gives success false and one logged error line.
  Json reply = mail::saveEmailSettingsReply("{nope");
  EXPECT_EQ(reply["success"], false);
  EXPECT_TRUE(util::startsWith(lines_.back(), "[ERROR] Failed to save email settings: "));
  // A missing required key is reported with the same message that saveEmailSettings throws.
  reply = mail::saveEmailSettingsReply(R"({"smtp_server": "x"})");
  EXPECT_EQ(reply, Json::parse(R"({"success": false, "error": "key not found: smtp_port"})"));
  reply = mail::saveEmailSettingsReply(postedSettings().dump());
  EXPECT_EQ(reply, Json::parse(R"({"success": true, "message": "Settings saved successfully"})"));

  std::filesystem::remove(configPath());
  // With no settings file, notifications count as switched off, so no test mail is tried.
  EXPECT_EQ(mail::testEmailReply(),
            Json::parse(R"({"success": false, "error": "Email notifications are disabled. Please configure email settings first."})"));
  // Notifications are on but port 0 fails validation, and the validation text is passed on after
  // the prefix.
  writeConfig(R"({"notifications_enabled": true, "smtp_server": "mx", "smtp_port": 0, "from_address": "a@b",
                  "to_addresses": ["c@d"]})");
  EXPECT_EQ(mail::testEmailReply(),
            Json::parse(R"({"success": false, "error": "Invalid email configuration: SMTP port must be between 1 and 65535"})"));
}

TEST_F(EmailSettingsFile, MalformedBodyNeverEchoesThePassword) {
  // The parser's own message quotes the text where it stopped: here, the password.
  for (const char* body : {R"({"smtp_server": "mx", "password": "hunter2-Secret)",
                           R"({"smtp_server": "mx", "password": "hunter2-Secret" "x"})",
                           R"({"smtp_server": "mx", "password": hunter2-Secret})"}) {
    lines_.clear();
    // Each body fails to parse at or after the password value, so the raw parser message would
    // contain the secret.
    const Json reply = mail::saveEmailSettingsReply(body);
    EXPECT_EQ(reply["success"], false) << body;
    const std::string error = reply["error"].get<std::string>();
    EXPECT_TRUE(util::startsWith(error, "[json.exception.parse_error")) << error;
    // The parser error type is kept as the prefix, but the quoted text near the failure point is
    // not in the reply.
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_EQ(console().find("hunter2"), std::string::npos) << console();
    // The logged line is exactly the prefix plus the same redacted error that the reply holds.
    EXPECT_TRUE(printed("[ERROR] Failed to save email settings: " + error)) << console();
  }
  // Likewise a settings file damaged around its stored password.
  writeConfig(R"({"smtp_server": "mx", "password": "hunter2-Secret)");
  lines_.clear();
  // Reading a damaged stored file must redact the parser message in the same way.
  const Json reply = mail::emailSettingsReply();
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["error"].get<std::string>().find("hunter2"), std::string::npos) << reply.dump();
  EXPECT_EQ(console().find("hunter2"), std::string::npos) << console();
}

TEST_F(EmailSettingsFile, SyslogNotifyReplyChecksKeysSettingsAndSeverity) {
  Json note = {{"device_ip", "10.0.0.1"}, {"device_name", "sw1"}, {"severity_level", 4},
               {"severity_name", "Warning"}, {"message", "m"}, {"subsystem", "SYS"},
               {"timestamp", "2026-01-01 00:00:00"}, {"raw_message", "<4>m"}};
  // No settings file means notifications are off before any key or severity is looked at.
  EXPECT_EQ(mail::syslogNotifyReply(note)["error"], "Email notifications disabled");
  writeConfig(R"({"notifications_enabled": true, "smtp_server": "mx", "from_address": "a@b", "to_addresses": ["c@d"],
                  "syslog_notify_error": true})");
  // Level 4 has no syslog switch, so the reply names the severity and refuses.
  EXPECT_EQ(mail::syslogNotifyReply(note)["error"], "Notifications disabled for severity Warning");
  note["severity_level"] = "3";  // not an integer: level 0, whose switch is off
  EXPECT_EQ(mail::syslogNotifyReply(note)["error"], "Notifications disabled for severity Warning");
  // All keys are read before the severity decision, so the missing key is reported even though
  // this severity would be refused.
  note.erase("raw_message");
  EXPECT_EQ(mail::syslogNotifyReply(note)["error"], "key not found: raw_message");
  EXPECT_TRUE(printed("[ERROR] Syslog notification failed: key not found: raw_message"));
}

}  // namespace
