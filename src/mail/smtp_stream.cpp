// Non-blocking socket with poll() deadlines, OpenSSL on top. Every wait goes through
// waitFor(), which is the single place where a silent peer turns into a TimeoutError.
//
// OpenSSL writes to the socket itself (also inside SSL_read, for alerts), and a write to a
// socket the peer has reset raises SIGPIPE. The process must not die of a mail server going
// away, so every OpenSSL call runs with SIGPIPE blocked on the calling thread, and a SIGPIPE
// that it caused is consumed before the mask is restored. Plain writes use MSG_NOSIGNAL.
#include "mail/smtp_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mail {
namespace {
// Limits the buffered text that has no newline yet. The limit is checked before each further read,
// so the buffer can exceed it by less than one 4096-byte read before the ProtocolError.
constexpr std::size_t kMaxLineBytes = 65536;

// The cipher lists of the TLS client context: TLS 1.2 and below, then the TLS 1.3 suites.
constexpr const char* kCipherList =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// RAII guard that blocks SIGPIPE on this thread for its lifetime. A SIGPIPE that became pending
// while blocked is taken by a zero-timeout sigtimedwait before the old mask comes back, so it is
// never delivered. A SIGPIPE that was already pending at construction is left for the restored
// mask to handle.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlock() {
    if (!pendingBefore_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        const timespec none{0, 0};
        // The loop retries only when interrupted; with a zero timeout the call never waits.
        while (sigtimedwait(&set, nullptr, &none) == -1 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_;
  bool pendingBefore_ = false;
};

// Drains this thread's OpenSSL error queue and joins the entries with "; ". An empty result means
// the queue held nothing.
std::string opensslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

std::string systemError(int error) { return std::strerror(error); }

// Only IPv4 literals are recognised, matching the IPv4-only lookup in connect.
bool isIpv4Literal(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}
}  // namespace

void SslCtxDeleter::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

// Returns null if any setup step fails, and the deleter frees the partial context.
// SSL_OP_IGNORE_UNEXPECTED_EOF makes a peer that closes without close_notify read as a clean end,
// which readSome turns into 0. With verify on, the default trust store is loaded and peer
// verification is required; startTls checks the host itself for each connection.
SslContextPtr makeSmtpTlsContext(bool verify) {
  SslContextPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  if (SSL_CTX_set_cipher_list(ctx.get(), kCipherList) != 1) return nullptr;
  if (SSL_CTX_set_ciphersuites(ctx.get(), kTls13Suites) != 1) return nullptr;
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (verify) {
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return nullptr;
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  // Clears anything the setup calls left in the error queue, so a later opensslErrors() does not
  // report it.
  ERR_clear_error();
  return ctx;
}

std::unique_ptr<SmtpStream> SmtpStream::connect(const std::string& host, int port,
                                                std::chrono::milliseconds timeout) {
  // One deadline is shared by the connect attempts to every resolved address. The name lookup
  // itself is not bounded by it.
  const Deadline deadline = deadlineAfter(timeout);
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) throw SmtpError("ResolveError", "Cannot resolve host '" + host + "': " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

  std::string lastError = "no address";
  std::string lastType = "ConnectError";
  for (addrinfo* ai = addresses.get(); ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = systemError(errno);
      continue;
    }
    // From here on the stream owns the fd, so every continue or throw below closes it through the
    // destructor.
    std::unique_ptr<SmtpStream> stream(new SmtpStream(fd));
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return stream;
    if (errno != EINPROGRESS) {
      lastError = systemError(errno);
      continue;
    }
    try {
      // A timeout ends the whole connect with a message that names host and port, and no further
      // address is tried; other errors propagate unchanged.
      stream->waitFor(POLLOUT, deadline, "connecting");
    } catch (const SmtpError& e) {
      if (e.type == "TimeoutError") throw SmtpError("TimeoutError", "Timed out connecting to " + where);
      throw;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // After POLLOUT, SO_ERROR holds the result of the connect. A non-zero value moves on to the
    // next address and becomes lastError if no address succeeds.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return stream;
    }
    lastError = systemError(error);
  }
  throw SmtpError(lastType, "Cannot connect to " + where + ": " + lastError);
}

SmtpStream::~SmtpStream() { close(); }

// Idempotent: both handles are reset after release, so the destructor does nothing after an
// explicit close. SSL_shutdown runs under the SIGPIPE guard because it writes to a socket the
// server may have reset.
void SmtpStream::close() noexcept {
  if (ssl_) {
    SigpipeBlock guard;
    SSL_shutdown(ssl_);  // one close_notify, no waiting for the peer's
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Loops over poll with at most 60 s per call and recomputes the remaining time each round, so
// EINTR and long deadlines both just continue. With 150 s left and no activity, the polls last 60
// s, 60 s and 30 s.
void SmtpStream::waitFor(short events, Deadline deadline, const char* what) {
  for (;;) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (remaining <= 0) throw SmtpError("TimeoutError", std::string("Timed out waiting for the server (") + what + ")");
    pollfd p{fd_, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(remaining, 60'000)));
    if (rc > 0) return;  // ready, or an error/hang-up that the next call reports
    if (rc < 0 && errno != EINTR) throw SmtpError("SocketError", systemError(errno));
  }
}

void SmtpStream::startTls(SSL_CTX* context, const std::string& host, Deadline deadline) {
  if (fd_ < 0) throw SmtpError("SocketError", "connection is closed");
  // Bytes buffered before the handshake are dropped, so nothing received in clear text is later
  // returned as if it came over TLS.
  pending_.clear();
  SigpipeBlock guard;
  ERR_clear_error();
  ssl_ = SSL_new(context);
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) throw SmtpError("TlsError", "Cannot start TLS: " + opensslErrors());
  const bool ipLiteral = isIpv4Literal(host);
  // The host check is set only when the context verifies peers: an IPv4 literal is matched against
  // the certificate's IP addresses and a name against its host names. SNI is sent only for
  // non-empty names.
  if (SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER) {
    const int ok = ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str())
                             : SSL_set1_host(ssl_, host.c_str());
    if (ok != 1) throw SmtpError("TlsError", "Cannot check the certificate against '" + host + "'");
  }
  if (!ipLiteral && !host.empty()) SSL_set_tlsext_host_name(ssl_, host.c_str());

  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(ssl_);
    if (rc == 1) return;
    const int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ) {
      waitFor(POLLIN, deadline, "TLS handshake");
      continue;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
      waitFor(POLLOUT, deadline, "TLS handshake");
      continue;
    }
    // A failed certificate check is reported first, with its X509 reason. Otherwise the OpenSSL
    // error queue explains the failure, then errno, then a closed-connection message.
    const long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK)
      throw SmtpError("TlsError", std::string("TLS handshake failed: certificate verify failed: ") +
                                      X509_verify_cert_error_string(verify));
    std::string detail = opensslErrors();
    if (detail.empty())
      detail = error == SSL_ERROR_SYSCALL && errno != 0 ? systemError(errno) : "connection closed by the server";
    throw SmtpError("TlsError", "TLS handshake failed: " + detail);
  }
}

std::size_t SmtpStream::readSome(char* buffer, std::size_t size, Deadline deadline) {
  if (fd_ < 0) throw SmtpError("SocketError", "connection is closed");
  if (ssl_) {
    SigpipeBlock guard;
    for (;;) {
      ERR_clear_error();
      // errno is zeroed so that SSL_ERROR_SYSCALL with an empty error queue and errno still 0 can
      // be recognised as the peer closing; that case returns 0, like a clean close.
      errno = 0;
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (n > 0) return static_cast<std::size_t>(n);
      const int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_WANT_READ) {
        waitFor(POLLIN, deadline, "reading");
      } else if (error == SSL_ERROR_WANT_WRITE) {
        waitFor(POLLOUT, deadline, "reading");
      } else if (error == SSL_ERROR_ZERO_RETURN) {
        return 0;
      } else if (error == SSL_ERROR_SYSCALL) {
        const std::string detail = opensslErrors();
        if (detail.empty() && errno == 0) return 0;
        throw SmtpError("SocketError", detail.empty() ? systemError(errno) : detail);
      } else {
        throw SmtpError("TlsError", "TLS read failed: " + opensslErrors());
      }
    }
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(POLLIN, deadline, "reading");
    } else if (errno != EINTR) {
      throw SmtpError("SocketError", systemError(errno));
    }
  }
}

// Returns one line without its LF and without a CR just before it. After end of stream it returns
// the remaining partial text, then an empty string on every later call, so callers see EOF as
// empty lines.
std::string SmtpStream::readLine(Deadline deadline) {
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (eof_) {
      std::string rest = std::move(pending_);
      pending_.clear();
      if (!rest.empty() && rest.back() == '\r') rest.pop_back();
      return rest;
    }
    if (pending_.size() > kMaxLineBytes)
      throw SmtpError("ProtocolError", "reply line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    char buffer[4096];
    const std::size_t n = readSome(buffer, sizeof buffer, deadline);
    if (n == 0) eof_ = true;
    else pending_.append(buffer, n);
  }
}

void SmtpStream::writeAll(std::string_view data, Deadline deadline) {
  if (fd_ < 0) throw SmtpError("SocketError", "connection is closed");
  if (ssl_) {
    SigpipeBlock guard;
    while (!data.empty()) {
      ERR_clear_error();
      errno = 0;
      // Writes at most 1 MiB per SSL_write so the length fits in an int. A retry after WANT_READ
      // or WANT_WRITE passes the same unsent bytes again.
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
      const int n = SSL_write(ssl_, data.data(), chunk);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_WANT_WRITE) {
        waitFor(POLLOUT, deadline, "writing");
      } else if (error == SSL_ERROR_WANT_READ) {
        waitFor(POLLIN, deadline, "writing");
      } else {
        const std::string detail = opensslErrors();
        // A system error or a closed TLS session becomes a SocketError, explained by the error
        // queue, else errno, else a fixed closed-connection text. Any other failure becomes a
        // TlsError.
        if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN)
          throw SmtpError("SocketError", !detail.empty() ? detail
                                          : errno != 0   ? systemError(errno)
                                                         : std::string("connection closed by the server"));
        throw SmtpError("TlsError", "TLS write failed: " + detail);
      }
    }
    return;
  }
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE on the plain path, which uses no
    // SigpipeBlock. A partial send just advances the view.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(POLLOUT, deadline, "writing");
    } else if (errno != EINTR) {
      throw SmtpError("SocketError", systemError(errno));
    }
  }
}

}  // namespace mail
