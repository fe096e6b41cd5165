#pragma once

// The route groups, one file each, and the table that picks one for a request.

#include <memory>

#include "control-plane/http_types.hpp"
#include "control-plane/service.hpp"

namespace tolva::cp {

// POST /v1/devices/register, POST /v1/devices/heartbeat, GET /v1/devices/{id}/policy; nothing
// for another path.
RouteResult device_route(Service& service, const HttpRequest& request);
// GET /v1/me/eligibility
RouteResult eligibility_route(Service& service, const HttpRequest& request);
// POST /v1/orgs/join
RouteResult org_route(Service& service, const HttpRequest& request);
// GET and POST /v1/templates
RouteResult template_route(Service& service, const HttpRequest& request);
// POST /v1/chat/completions, GET /v1/models
RouteResult consumer_route(Service& service, const HttpRequest& request,
                           const std::shared_ptr<Reply>& reply);
// GET /metrics
RouteResult metrics_route(Service& service, const HttpRequest& request);

// Every route but the node connection, behind the per-address rate limits. Nothing when the
// route took the Reply to answer later.
RouteResult route_request(Service& service, const HttpRequest& request,
                          const std::shared_ptr<Reply>& reply);

// The answer to a failed storage call: 503 when the database could not be reached, since the
// same request may pass a moment later; 500 otherwise.
HttpResponse storage_failure(const std::string& error);
inline constexpr char kDatabaseUnavailableAnswer[] =
    "the database is unavailable; try again shortly";

// Reads a JSON object body; the error answer when it is not one.
std::optional<nlohmann::json> json_body(const HttpRequest& request, HttpResponse& refusal);

}  // namespace tolva::cp
