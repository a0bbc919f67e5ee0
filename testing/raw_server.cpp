/*
 * Serves each accepted loopback connection on a thread of its own with one fixed script. The
 * constructor binds a port and starts the accept thread, and each worker reads one whole request,
 * then sends the script's head and ends the connection as the script says. The destructor writes
 * one byte to a pipe that nothing ever drains. Every wait polls that pipe beside its socket, so
 * the acceptor and all workers see it and return.
 */
#include "testing/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace korvane::test {

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

// Waits until `fd` is readable (or writable) or the stop pipe fires. False when stopping.
bool waitFor(int fd, short events, int stopFd) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

size_t contentLength(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // The match needs the CRLF in front, so only a header line counts. The 17 skipped characters are
  // that CRLF plus "content-length:", and strtoul skips the spaces after it. "Content-Length: 5"
  // gives 5, and no such header gives 0.
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RawServer::RawServer(Script script) : script_(std::move(script)) {
  if (pipe(stopPipe_) != 0) die("RawServer: pipe");
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) die("RawServer: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back for url().
  addr.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    die("RawServer: bind");
  if (listen(listenFd_, 16) != 0) die("RawServer: listen");
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
  (void)!write(stopPipe_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (auto& t : workers_) t.join();
  }
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string RawServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawServer::acceptLoop() {
  while (waitFor(listenFd_, POLLIN, stopPipe_[0])) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void RawServer::serve(int fd) {
  // One request per connection: read the head and its body, answer by the script.
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos;
  while (true) {
    // With the head ending at 40 and a Content-Length of 5, reading stops once 49 bytes are in
    // (40, plus 4 for the blank line, plus 5). The check comes before each read, so nothing beyond
    // the body is waited for.
    if (headEnd != std::string::npos &&
        in.size() >= headEnd + 4 + contentLength(in.substr(0, headEnd)))
      break;
    if (!waitFor(fd, POLLIN, stopPipe_[0])) return (void)close(fd);
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return (void)close(fd);
    in.append(buf, static_cast<size_t>(n));
    if (headEnd == std::string::npos) headEnd = in.find("\r\n\r\n");
  }
  ++requests_;

  auto sendAll = [&](const char* p, size_t len) {
    while (len > 0) {
      if (!waitFor(fd, POLLOUT, stopPipe_[0])) return false;
      ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
      if (n <= 0) return false;
      p += n;
      len -= static_cast<size_t>(n);
    }
    return true;
  };
  bool ok = sendAll(script_.head.data(), script_.head.size());
  switch (script_.end) {
    case End::Close:
      shutdown(fd, SHUT_WR);
      break;
    case End::Reset: {
      // A linger time of zero makes the close below send a reset instead of an orderly end.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    case End::Hold:
      // With no events asked for, the wait ends only on the stop pipe or on an error or hang-up
      // that poll reports by itself.
      if (ok) (void)waitFor(fd, 0, stopPipe_[0]);
      break;
    case End::Endless: {
      const std::string chunk(64 * 1024, 'x');
      while (ok) ok = sendAll(chunk.data(), chunk.size());
      break;
    }
  }
  close(fd);
}

}  // namespace korvane::test
