// A bare TCP server on 127.0.0.1 for faults that an HTTP library will not produce on purpose:
// a body shorter than its Content-Length, a connection reset in the middle of a body, an
// answer that stalls, or one that never ends. Every connection gets the same script: the
// request is read (head and Content-Length body), `head` is written as given, and then the
// connection ends as `end` says.
//
//   RawServer srv({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", RawServer::End::Close});
//   ... srv.url() ...
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

class RawServer {
 public:
  enum class End {
    Close,    // orderly close after `head`
    Reset,    // close with a TCP reset (SO_LINGER 0) after `head`
    Hold,     // keep the connection open, sending nothing more, until the server stops
    Endless,  // after `head`, send 'x' bytes for as long as the peer reads them
  };
  struct Script {
    std::string head;
    End end = End::Close;
  };

  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  // Requests whose head was read completely.
  size_t requestCount() const { return requests_.load(); }

 private:
  void acceptLoop();
  void serve(int fd);

  Script script_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<size_t> requests_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace korvane::test
