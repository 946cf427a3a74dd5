/*
 * Tests loading, validating and checking the completeness of the email settings. loadEmailConfig
 * reads a JSON file under the fixture's data folder. An unusable file gives all defaults, a key of
 * the wrong kind keeps just its default, and an "ENC:" password goes through the secret codec.
 * validateEmailConfig lists every failed check in a fixed order, while isEmailConfigured needs
 * only the notifications switch, a server, a sender and a recipient.
 */
#include "mail/email_config.hpp"

#include <functional>

#include "mail_test_support.hpp"

namespace {
using mail::EmailConfig;

class EmailConfigTest : public mailtest::MailTest {};

// Without a file the result equals a default-constructed config: port 587, STARTTLS, TLS and
// verification on. The lookup also creates the data folder.
TEST_F(EmailConfigTest, MissingFileGivesDefaults) {
  const EmailConfig config = mail::loadEmailConfig();
  EXPECT_EQ(config, EmailConfig{});
  EXPECT_EQ(config.smtpPort, 587);
  EXPECT_EQ(config.security, "STARTTLS");
  EXPECT_TRUE(config.useTls && config.backupNotify && config.tlsVerify);
  EXPECT_EQ(config.sourceDescription, "Velmora");
  EXPECT_FALSE(mail::isEmailConfigured(config));
  EXPECT_TRUE(printed("[EMAIL_CONFIG] Config file not found, using defaults: " + configPath().string()));
  EXPECT_TRUE(std::filesystem::is_directory(dataFolder()));  // the path lookup makes the folder
}

TEST_F(EmailConfigTest, UnusableFilesFallBackToAllDefaults) {
  // Empty text, a JSON array, broken JSON and a to_addresses given as a single string each reject
  // the whole file rather than one key.
  for (const char* text : {"", "[1, 2]", "{not json", R"({"smtp_server": "mx.example", "to_addresses": "a@b"})"}) {
    SCOPED_TRACE(text);
    lines_.clear();
    writeConfig(text);
    EXPECT_EQ(mail::loadEmailConfig(), EmailConfig{});
    // Exactly two lines are printed: the error and the notice that defaults are used.
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_TRUE(util::startsWith(lines_[0], "[EMAIL_CONFIG] ❌ Error loading config: "));
    EXPECT_EQ(lines_[1], "[EMAIL_CONFIG]    Using default configuration");
  }
  // A file damaged right inside a (legacy, plain) password: the error line does not quote it.
  lines_.clear();
  // The file breaks off inside the password string. The error is the JSON library's parse_error
  // message and must not contain the password text.
  writeConfig(R"({"smtp_server": "mx.example", "password": "hunter2-Secret)");
  EXPECT_EQ(mail::loadEmailConfig(), EmailConfig{});
  EXPECT_TRUE(util::startsWith(console(), "[EMAIL_CONFIG] ❌ Error loading config: [json.exception.parse_error"));
  EXPECT_EQ(console().find("hunter2"), std::string::npos) << console();
}

TEST_F(EmailConfigTest, KeysOfTheWrongKindKeepTheirDefaults) {
  struct Case {
    const char* json;
    std::function<void(EmailConfig&)> expect;  // applied to the defaults
  };
  // A string or fractional port is ignored, while 0 is taken as is and left for validation.
  // security is taken in any case, but null is ignored. Flags must be true JSON booleans (1 and
  // "yes" are ignored). Recipients that are not strings become "".
  const std::vector<Case> cases = {
      {R"({"smtp_port": "587"})", [](EmailConfig&) {}},
      {R"({"smtp_port": 2.5})", [](EmailConfig&) {}},
      {R"({"smtp_port": 0})", [](EmailConfig& c) { c.smtpPort = 0; }},
      {R"({"smtp_port": 465, "security": "SSL/TLS"})", [](EmailConfig& c) { c.smtpPort = 465; c.security = "SSL/TLS"; }},
      {R"({"security": null})", [](EmailConfig&) {}},
      {R"({"security": "starttls"})", [](EmailConfig& c) { c.security = "starttls"; }},
      {R"({"source_description": 5, "smtp_server": ["x"]})", [](EmailConfig&) {}},
      {R"({"use_tls": "yes", "backup_notify": null, "notifications_enabled": 1})", [](EmailConfig&) {}},
      {R"({"use_tls": false, "backup_notify": false, "snmp_notify_info": true})",
       [](EmailConfig& c) { c.useTls = false; c.backupNotify = false; c.snmpNotifyInfo = true; }},
      {R"({"to_addresses": ["ops@example.test", 5, null]})",
       [](EmailConfig& c) { c.toAddresses = {"ops@example.test", "", ""}; }},
      {R"({"tls_verify": false})", [](EmailConfig& c) { c.tlsVerify = false; }},
      {R"({"tls_verify": "no"})", [](EmailConfig&) {}},
      {R"({"summary_schedule": "weekly", "summary_time": "01:00"})", [](EmailConfig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each case rewrites the file, so nothing carries over from the previous one.
    writeConfig(c.json);
    EmailConfig expected;
    c.expect(expected);
    EXPECT_EQ(mail::loadEmailConfig(), expected);
  }
}

TEST_F(EmailConfigTest, SuccessfulLoadPrintsSummary) {
  // A successful load prints four lines: the source path, the notifications flag, the server and
  // the number of recipients.
  writeConfig(R"({"notifications_enabled": true, "smtp_server": "mx.example", "to_addresses": ["a@x", "b@x"]})");
  mail::loadEmailConfig();
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "[EMAIL_CONFIG] ✅ Loaded configuration from: " + configPath().string(),
                        "[EMAIL_CONFIG]    Notifications enabled: true",
                        "[EMAIL_CONFIG]    SMTP Server: mx.example",
                        "[EMAIL_CONFIG]    Recipients: 2",
                    }));
}

// "ENC:" marks an encoded password, and one without the prefix is used as written. An undecodable
// one becomes "", the other settings still load and the bad value is never printed.
TEST_F(EmailConfigTest, StoredPasswordIsDecodedAndAnUndecodableOneDropped) {
  useTestCodec();
  writeConfig(R"({"password": "ENC:)" + util::encodeBase64("hunter2") + R"("})");
  EXPECT_EQ(mail::loadEmailConfig().password, "hunter2");

  writeConfig(R"({"password": "plain-old"})");  // written before passwords were encoded
  EXPECT_EQ(mail::loadEmailConfig().password, "plain-old");

  lines_.clear();
  writeConfig(R"({"password": "ENC:***", "smtp_server": "mx"})");
  const EmailConfig config = mail::loadEmailConfig();
  EXPECT_EQ(config.password, "");
  EXPECT_EQ(config.smtpServer, "mx");  // the rest of the settings still load
  EXPECT_TRUE(printed("[EMAIL_CONFIG] ⚠️ Could not decrypt the stored SMTP password; using none"));
  EXPECT_EQ(console().find("***"), std::string::npos);

  // a cipher that reports an undecodable value as "" rather than throwing
  mail::setSecretCodec(nullptr, [](std::string_view) { return std::string(); });
  // With a decoder that returns "" instead of throwing, the same warning is printed.
  lines_.clear();
  EXPECT_EQ(mail::loadEmailConfig().password, "");
  EXPECT_TRUE(printed("[EMAIL_CONFIG] ⚠️ Could not decrypt the stored SMTP password; using none"));
}

// Minimal settings that pass validation and the completeness check; port and security keep their
// defaults.
EmailConfig validConfig() {
  EmailConfig c;
  c.smtpServer = "mx.example";
  c.fromAddress = "velmora@example.test";
  c.toAddresses = {"ops@example.test"};
  c.notificationsEnabled = true;
  return c;
}

// All five failures are reported together, in the order server, port, sender, recipients,
// security.
TEST(EmailValidation, ReportsEveryFailedTestInOrder) {
  EmailConfig c;
  c.smtpPort = 0;
  c.security = "TLS";
  const auto v = mail::validateEmailConfig(c);
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.errors, (std::vector<std::string>{"SMTP server is required", "SMTP port must be between 1 and 65535",
                                                "From address is required", "At least one recipient is required",
                                                "Security must be 'None', 'SSL/TLS', or 'STARTTLS'"}));
}

// An address needs only an '@', so "@" passes. An empty recipient is reported with nothing after
// the colon. Ports 1 and 65535 pass, and 65536 and -1 fail.
TEST(EmailValidation, AddressTestsLookOnlyForAnAtSign) {
  struct Case {
    std::string from;
    std::vector<std::string> to;
    std::int64_t port;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"@", {"@"}, 1, {}},
      {"x@", {"a@b", "c@d"}, 65535, {}},
      {"velmora", {"a@b"}, 587, {"From address must be a valid email"}},
      {"a@b", {"", "ops", "a@b"}, 587, {"Invalid recipient email: ", "Invalid recipient email: ops"}},
      {"a@b", {"a@b"}, 65536, {"SMTP port must be between 1 and 65535"}},
      {"a@b", {"a@b"}, -1, {"SMTP port must be between 1 and 65535"}},
  };
  for (const auto& c : cases) {
    EmailConfig config = validConfig();
    config.fromAddress = c.from;
    config.toAddresses = c.to;
    config.smtpPort = c.port;
    const auto v = mail::validateEmailConfig(config);
    EXPECT_EQ(v.errors, c.errors) << c.from;
    EXPECT_EQ(v.valid, c.errors.empty());
  }
  // Each of the three named security values validates.
  for (const char* security : {"None", "SSL/TLS", "STARTTLS"}) {
    EmailConfig config = validConfig();
    config.security = security;
    EXPECT_TRUE(mail::validateEmailConfig(config).valid) << security;
  }
}

TEST(EmailConfigured, NeedsTheSwitchServerSenderAndARecipientOnly) {
  EmailConfig c = validConfig();
  c.smtpPort = 0;
  c.security = "bogus";
  // Port and security play no part here.
  EXPECT_TRUE(mail::isEmailConfigured(c));  // port and security are validation's business
  // Clearing any one of the four required settings makes the config not configured.
  for (auto clear : std::vector<std::function<void(EmailConfig&)>>{
           [](EmailConfig& x) { x.notificationsEnabled = false; }, [](EmailConfig& x) { x.smtpServer.clear(); },
           [](EmailConfig& x) { x.fromAddress.clear(); }, [](EmailConfig& x) { x.toAddresses.clear(); }}) {
    EmailConfig x = validConfig();
    clear(x);
    EXPECT_FALSE(mail::isEmailConfigured(x));
  }
}

}  // namespace
