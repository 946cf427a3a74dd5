// A server that accepts the connection and never speaks must not hold the caller.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mail/email_sender.hpp"
#include "mail/smtp_client.hpp"
#include "mail_test_support.hpp"

namespace {

// Listens on a loopback port that accepts connections but never sends a byte.
class SilentServer : public mailtest::MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the address lets the system choose a free port, read back with getsockname.
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd_, 4), 0);  // the kernel completes the handshake; nobody answers
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // Short timeouts keep each of the three attempts below brief.
    mail::setSmtpTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
  }
  void TearDown() override {
    // An empty value restores the default timeouts for the tests that follow.
    mail::setSmtpTimeouts({});
    close(fd_);
    MailTest::TearDown();
  }
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(SilentServer, GreetingTimesOutInEveryMode) {
  for (const char* security : {"None", "STARTTLS", "SSL/TLS"}) {
    mail::EmailConfig c;
    c.smtpServer = "127.0.0.1";
    c.smtpPort = port_;
    c.security = security;
    c.fromAddress = "a@example.test";
    c.toAddresses = {"b@example.test"};
    c.notificationsEnabled = true;
    const auto result = mail::sendEmail(c, {}, "silent", "<p>x</p>");
    EXPECT_FALSE(result.success);
    // SSL/TLS starts the handshake first and times out there; the other modes wait for the server
    // greeting.
    const std::string what = std::string(security) == "SSL/TLS" ? "TLS handshake" : "reading";
    EXPECT_EQ(result.message, "Connection error: Timed out waiting for the server (" + what + ")") << security;
  }
  // The copy is written before the connection, so it exists even though every send failed.
  EXPECT_TRUE(std::filesystem::exists(dataFolder() / "email_logs"));
}

}  // namespace
