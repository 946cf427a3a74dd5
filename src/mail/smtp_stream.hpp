// One SMTP connection's byte stream: a TCP socket, optionally with TLS on top, read line by
// line, every wait bounded by a deadline.
//
// Contract: SmtpStream owns the socket and the TLS session and closes both when destroyed.
// Every operation that can wait takes a deadline; when it passes, the operation throws
// SmtpError of type "TimeoutError", so a silent server never holds the caller. A closed
// connection is not an error for reads: readLine returns what was left ("" at the end),
// and eof() turns true. All failures throw SmtpError, whose `type` names the kind of error
// for the console. Not thread-safe: one stream belongs to one mail at a time.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace mail {

struct SmtpError : std::runtime_error {
  SmtpError(std::string type, const std::string& message) : std::runtime_error(message), type(std::move(type)) {}
  std::string type;  // "ResolveError", "ConnectError", "TimeoutError", "TlsError", "SocketError", "ProtocolError"
};

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

inline Deadline deadlineAfter(std::chrono::milliseconds timeout) { return SteadyClock::now() + timeout; }

// The TLS client context of one connection attempt: any protocol version both sides agree
// on, the fixed cipher lists, and, when `verify` is set, the system's trust store with peer
// verification. Null when OpenSSL cannot make one.
struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const;
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
SslContextPtr makeSmtpTlsContext(bool verify);

class SmtpStream {
 public:
  // Resolves `host` (IPv4, system resolver) and connects to the first address that answers
  // within the timeout.
  static std::unique_ptr<SmtpStream> connect(const std::string& host, int port, std::chrono::milliseconds timeout);

  ~SmtpStream();
  SmtpStream(const SmtpStream&) = delete;
  SmtpStream& operator=(const SmtpStream&) = delete;

  // Puts TLS on the connected socket and completes the client handshake. With a verifying
  // context the certificate must name `host` (a DNS name, or an IPv4 address literal); the
  // name is also sent as SNI when it is not an address. Bytes that arrived before the
  // handshake are discarded, so nothing sent in the clear can pose as a reply under TLS.
  void startTls(SSL_CTX* context, const std::string& host, Deadline deadline);

  void writeAll(std::string_view data, Deadline deadline);
  // One line without its CR LF (a bare LF also ends a line).
  std::string readLine(Deadline deadline);

  bool eof() const { return eof_; }
  bool isTls() const { return ssl_ != nullptr; }
  void close() noexcept;

 private:
  explicit SmtpStream(int fd) : fd_(fd) {}
  std::size_t readSome(char* buffer, std::size_t size, Deadline deadline);
  void waitFor(short events, Deadline deadline, const char* what);

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  std::string pending_;
  bool eof_ = false;
};

}  // namespace mail
