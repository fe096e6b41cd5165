/*
 * Takes a request through the rate limit and then down a chain of path comparisons to the route
 * group that answers it. The limiter is asked before any route runs, and a limiter whose storage
 * fails refuses the request instead of letting it through uncounted. The two helpers turn a
 * storage error or an unusable body into the answer to send.
 */
#include "control-plane/routes.hpp"

#include "lib/base/json_depth.hpp"

namespace tolva::cp {

std::optional<nlohmann::json> json_body(const HttpRequest& request, HttpResponse& refusal) {
  if (!json_depth_within(request.body, 16)) {
    refusal = error_response(400, "the body nests too deep");
    return std::nullopt;
  }
  // With exceptions off, malformed text parses to a discarded value, which is not an object
  // either, so bad syntax and a top-level array get the same 400.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    refusal = error_response(400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

HttpResponse storage_failure(const std::string& error) {
  if (storage_unavailable(error)) return error_response(503, kDatabaseUnavailableAnswer);
  return error_response(500, "storage failure");
}

RouteResult route_request(Service& service, const HttpRequest& request,
                          const std::shared_ptr<Reply>& reply) {
  const auto& path = request.path;
  bool registering = path == "/v1/devices/register";
  auto& limit = registering ? service.register_limit : service.request_limit;
  if (path != "/metrics") {
    auto allowed = limit.check(request.remote);
    if (!allowed) return storage_failure(allowed.error());
    if (!*allowed)
      return error_response(429, "too many requests from this address; try again shortly");
  }

  // An unknown path under this prefix gets no answer from the device group, matches nothing below
  // and ends as the 404.
  if (path.rfind("/v1/devices/", 0) == 0) {
    if (auto answer = device_route(service, request)) return answer;
  }
  if (path == "/v1/me/eligibility") return eligibility_route(service, request);
  if (path == "/v1/orgs/join") return org_route(service, request);
  if (path == "/v1/templates") return template_route(service, request);
  if (path == "/v1/chat/completions" || path == "/v1/models")
    return consumer_route(service, request, reply);
  if (path == "/metrics") return metrics_route(service, request);
  return error_response(404, "no such path");
}

}  // namespace tolva::cp
