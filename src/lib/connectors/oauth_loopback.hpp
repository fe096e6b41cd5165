#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "lib/base/result.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

// The loopback redirect of a sign-in (RFC 8252 section 7.3): a listener on 127.0.0.1 at a port
// of the system's choosing that takes the browser's one redirect and answers it with a page
// saying the user may go back to Tolva.
class LoopbackRedirect {
 public:
  static Result<std::unique_ptr<LoopbackRedirect>> open();

  // http://127.0.0.1:{port}/callback
  const std::string& redirect_uri() const { return redirect_uri_; }

  // The query fields of the first request for /callback, within `wait`. Requests for other
  // paths (a browser's icon) are answered "404" and waited past.
  Result<std::map<std::string, std::string>> wait(std::chrono::milliseconds wait);

 private:
  LoopbackRedirect(Fd listener, std::string redirect_uri)
      : listener_(std::move(listener)), redirect_uri_(std::move(redirect_uri)) {}

  Fd listener_;
  std::string redirect_uri_;
};

}  // namespace tolva
