/*
 * Builds the JSON responses of the routes, errors included, through one serializer.
 */
#include "control-plane/http_types.hpp"

namespace tolva::cp {

HttpResponse json_response(unsigned status, const nlohmann::ordered_json& body) {
  // Invalid UTF-8 in a string becomes the replacement character; the strict default would make
  // `dump` throw.
  return HttpResponse{status,
                      body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                      "application/json"};
}

HttpResponse error_response(unsigned status, const std::string& message) {
  return json_response(status, {{"error", message}});
}

}  // namespace tolva::cp
