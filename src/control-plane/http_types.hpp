#pragma once

// Requests and answers as the routes see them: plain data, no server library.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tolva::cp {

struct HttpRequest {
  std::string method;
  std::string path;   // without the query, not decoded
  std::string query;  // after "?", not decoded
  std::string body;
  std::string authorization;
  std::string remote;  // the peer's address
};

struct HttpResponse {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
};

HttpResponse json_response(unsigned status, const nlohmann::ordered_json& body);
// {"error": message}
HttpResponse error_response(unsigned status, const std::string& message);

// The answer of a route that answers later, or in pieces: either `whole` once, or
// `begin_stream`, any number of `write`, then `end`. Calls may come from any thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void whole(HttpResponse response) = 0;
  virtual void begin_stream(unsigned status, std::string content_type) = 0;
  virtual void write(std::string data) = 0;
  virtual void end() = 0;
};

// A route answers at once with a response, or with nothing when it took the Reply.
using RouteResult = std::optional<HttpResponse>;

}  // namespace tolva::cp
