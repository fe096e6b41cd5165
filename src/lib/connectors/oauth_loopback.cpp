/*
 * Receives the browser's redirect at the end of a sign-in on a small blocking HTTP listener.
 * open() binds and listens first, so the redirect address with its port is known before the
 * sign-in address is built, and a browser that connects before wait() is held in the listen queue.
 * wait() then serves one connection at a time until a request for /callback arrives or the
 * deadline passes.
 */
#include "lib/connectors/oauth_loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/connectors/oauth_pkce.hpp"

namespace tolva {

namespace {

constexpr std::size_t kMaxRequestHead = 8192;

// Content-Length counts the bytes of the body, and "Connection: close" tells the browser that no
// second request will be read on this connection.
void answer(int fd, const char* status, const std::string& body) {
  std::string reply = std::string("HTTP/1.1 ") + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)write_all(fd, reply);
}

}  // namespace

Result<std::unique_ptr<LoopbackRedirect>> LoopbackRedirect::open() {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail(std::string("no loopback socket: ") + std::strerror(errno));
  // The port stays 0 from the zeroed struct, so bind lets the system pick a free one; getsockname
  // then writes the chosen port back into `address` for the URI.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(std::string("no loopback listener: ") + std::strerror(errno));
  }
  std::string uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/callback";
  return std::unique_ptr<LoopbackRedirect>(new LoopbackRedirect(std::move(listener), uri));
}

Result<std::map<std::string, std::string>> LoopbackRedirect::wait(std::chrono::milliseconds wait) {
  // One fixed deadline covers all connections, so requests for other paths do not extend the wait.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("the sign-in was not finished in the browser in time");
    pollfd p{listener_.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    // The request head, read within what is left of the wait.
    std::string head;
    // The limit is tested before each read, so the head can pass it by part of a chunk: at most
    // 8191 + 2048 = 10239 bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd c{connection.get(), POLLIN, 0};
      if (remaining.count() <= 0 || ::poll(&c, 1, static_cast<int>(remaining.count())) <= 0) break;
      char chunk[2048];
      ssize_t n = ::read(connection.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    // "GET /callback?code=…&state=… HTTP/1.1"
    auto line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    auto first_space = line.find(' ');
    auto second_space = line.find(' ', first_space == std::string::npos ? 0 : first_space + 1);
    if (!line.starts_with("GET ") || second_space == std::string::npos) {
      answer(connection.get(), "400 Bad Request", "");
      continue;
    }
    // The target lies between the two spaces: in "GET /callback?code=a HTTP/1.1" the second space
    // is at index 20, so 16 characters from index 4 give "/callback?code=a".
    std::string target = line.substr(4, second_space - 4);
    std::string path = target.substr(0, target.find('?'));
    if (path != "/callback") {
      answer(connection.get(), "404 Not Found", "");
      continue;
    }
    // The fields are handed back whether or not they hold a code, so the caller must look for one
    // and compare the state itself.
    auto fields = form_decode(target.find('?') == std::string::npos
                                  ? std::string_view()
                                  : std::string_view(target).substr(target.find('?') + 1));
    answer(connection.get(), "200 OK",
           "<!doctype html><title>Tolva</title><p>" +
               std::string(fields.count("code") ? "You are signed in. You can close this window "
                                                  "and go back to Tolva."
                                                : "The sign-in did not finish. Go back to Tolva "
                                                  "to try again.") +
               "</p>");
    return fields;
  }
}

}  // namespace tolva
