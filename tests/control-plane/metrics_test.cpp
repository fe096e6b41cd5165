/*
 * Records known job durations and counters, renders them together with a set of gauges, and looks
 * up single samples in the resulting text.
 */
#include "control-plane/metrics.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tolva::cp {
namespace {

// The value of the sample line `name` (labels included), or -1.
double sample(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  // The space after the name makes it match whole, labels included, and anchoring at the line
  // start skips the "# TYPE" lines.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  return -1;
}

TEST(Metrics, PrometheusTextWithCumulativeLatencyBuckets) {
  Metrics m;
  // Only the 3000 ms job fails. Buckets include their bound and everything below it: 0.1 s holds
  // 50 and 100, 0.25 s adds 101, 5 s adds 3000, and 90000 appears only under +Inf. The sum is
  // 93251 ms, shown as 93.251 seconds.
  for (std::uint64_t ms : {50, 100, 101, 3000, 90000}) m.job_finished(ms != 3000, ms);
  m.requests = 7;
  m.jobs_to_replicas = 3;
  m.jobs_from_replicas = 2;
  m.replicas_lost = 1;
  auto text = render_metrics(m, Gauges{10, 4, 2, 1});
  const std::pair<const char*, double> expected[] = {
      {"tolva_devices_registered", 10},
      {"tolva_devices_seen", 4},
      {"tolva_nodes_connected", 2},
      {"tolva_jobs_running", 1},
      {"tolva_http_requests_total", 7},
      {"tolva_jobs_to_replicas_total", 3},
      {"tolva_jobs_from_replicas_total", 2},
      {"tolva_replicas_lost_total", 1},
      {"tolva_jobs_total{outcome=\"done\"}", 4},
      {"tolva_jobs_total{outcome=\"error\"}", 1},
      {"tolva_job_latency_seconds_bucket{le=\"0.1\"}", 2},
      {"tolva_job_latency_seconds_bucket{le=\"0.25\"}", 3},
      {"tolva_job_latency_seconds_bucket{le=\"5\"}", 4},
      {"tolva_job_latency_seconds_bucket{le=\"60\"}", 4},
      {"tolva_job_latency_seconds_bucket{le=\"+Inf\"}", 5},
      {"tolva_job_latency_seconds_count", 5},
      {"tolva_job_latency_seconds_sum", 93.251},
  };
  for (const auto& [name, value] : expected) EXPECT_DOUBLE_EQ(sample(text, name), value) << name;
  EXPECT_NE(text.find("# TYPE tolva_job_latency_seconds histogram\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace tolva::cp
