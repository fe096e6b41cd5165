/*
 * Records finished jobs in shared atomic counters and renders these, with gauges measured by the
 * caller, as Prometheus text. Recording and rendering take no lock, so they may run at the same
 * time on different threads. Each counter is read on its own, and a page rendered while a job ends
 * may show some of its numbers and not yet others.
 */
#include "control-plane/metrics.hpp"

namespace tolva::cp {

// The buckets are cumulative, as Prometheus histograms require: a job counts in each bucket whose
// bound it does not exceed. One of 700 ms skips 100, 250 and 500 and adds to the six from 1000 to
// 60000. One of 70000 ms adds to none of them and shows only in the total count.
void Metrics::job_finished(bool done, std::uint64_t latency_ms) {
  (done ? jobs_done : jobs_failed).fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kLatencyBucketsMs.size(); ++i)
    if (latency_ms <= kLatencyBucketsMs[i]) latency_buckets[i].fetch_add(1);
  latency_count.fetch_add(1);
  latency_sum_ms.fetch_add(latency_ms);
}

namespace {
void metric(std::string& out, const char* name, const char* type, const char* help,
            std::uint64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
         name + " " + std::to_string(value) + "\n";
}
}  // namespace

std::string render_metrics(const Metrics& m, const Gauges& g) {
  std::string out;
  metric(out, "tolva_devices_registered", "gauge", "Devices known to the service.",
         g.devices_registered);
  metric(out, "tolva_devices_seen", "gauge", "Devices with a heartbeat in the last 3 minutes.",
         g.devices_seen);
  metric(out, "tolva_nodes_connected", "gauge", "Node connections open now.", g.nodes_connected);
  metric(out, "tolva_jobs_running", "gauge", "Jobs being answered now.", g.jobs_running);
  metric(out, "tolva_http_requests_total", "counter", "HTTP requests answered.", m.requests);
  metric(out, "tolva_heartbeats_accepted_total", "counter", "Heartbeats checked and stored.",
         m.heartbeats_accepted);
  metric(out, "tolva_heartbeats_refused_total", "counter", "Heartbeats refused.",
         m.heartbeats_refused);
  metric(out, "tolva_jobs_to_replicas_total", "counter",
         "Jobs handed to the nodes of another replica.", m.jobs_to_replicas);
  metric(out, "tolva_jobs_from_replicas_total", "counter",
         "Jobs of another replica's consumers served here.", m.jobs_from_replicas);
  metric(out, "tolva_replicas_lost_total", "counter",
         "Replicas taken for gone after falling silent.", m.replicas_lost);
  // Written by hand because both outcomes are samples of one metric: HELP and TYPE may appear only
  // once for a name, and `metric` writes them with every value.
  out += "# HELP tolva_jobs_total Jobs that ended, by outcome.\n# TYPE tolva_jobs_total counter\n";
  out += "tolva_jobs_total{outcome=\"done\"} " + std::to_string(m.jobs_done) + "\n";
  out += "tolva_jobs_total{outcome=\"error\"} " + std::to_string(m.jobs_failed) + "\n";
  out +=
      "# HELP tolva_job_latency_seconds Time from a job's start to its end.\n"
      "# TYPE tolva_job_latency_seconds histogram\n";
  for (std::size_t i = 0; i < Metrics::kLatencyBucketsMs.size(); ++i) {
    char le[32];
    // Bounds are kept in milliseconds but published in seconds; `%g` drops trailing zeros, so 250
    // becomes 0.25 and 60000 becomes 60.
    std::snprintf(le, sizeof le, "%g", static_cast<double>(Metrics::kLatencyBucketsMs[i]) / 1000);
    out += std::string("tolva_job_latency_seconds_bucket{le=\"") + le + "\"} " +
           std::to_string(m.latency_buckets[i]) + "\n";
  }
  // Every job fits under infinity, so this bucket equals the total count.
  out += "tolva_job_latency_seconds_bucket{le=\"+Inf\"} " + std::to_string(m.latency_count) + "\n";
  char sum[32];
  std::snprintf(sum, sizeof sum, "%.3f", static_cast<double>(m.latency_sum_ms.load()) / 1000);
  out += std::string("tolva_job_latency_seconds_sum ") + sum + "\n";
  out += "tolva_job_latency_seconds_count " + std::to_string(m.latency_count) + "\n";
  return out;
}

}  // namespace tolva::cp
