/*
 * Serves the metrics page, joining device counts from storage with the live nodes and jobs of this
 * process's dispatcher. If either storage count fails, the whole request fails, so no page shows a
 * false zero.
 */
#include "control-plane/limits.hpp"
#include "control-plane/routes.hpp"

namespace tolva::cp {

RouteResult metrics_route(Service& service, const HttpRequest& request) {
  if (request.method != "GET") return error_response(405, "use GET");
  Gauges g;
  auto now = service.clock();
  auto devices = service.storage.count_devices();
  // The times are unsigned: a clock reading below the window would wrap around, so the start is
  // held at 0.
  auto seen = service.storage.count_devices_seen_since(
      now > kEligibleWithinMs ? now - kEligibleWithinMs : 0);
  if (!devices) return storage_failure(devices.error());
  if (!seen) return storage_failure(seen.error());
  g.devices_registered = *devices;
  g.devices_seen = *seen;
  g.nodes_connected = service.dispatcher.nodes_connected();
  g.jobs_running = service.dispatcher.jobs_running();
  return HttpResponse{200, render_metrics(service.metrics, g), "text/plain; version=0.0.4"};
}

}  // namespace tolva::cp
