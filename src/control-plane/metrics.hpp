#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace tolva::cp {

// Counters the routes and the dispatcher add to; `render_metrics` writes them with the gauges.
struct Metrics {
  static constexpr std::array<std::uint64_t, 9> kLatencyBucketsMs = {100,  250,   500,   1000, 2500,
                                                                     5000, 10000, 30000, 60000};

  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> heartbeats_accepted{0};
  std::atomic<std::uint64_t> heartbeats_refused{0};
  std::atomic<std::uint64_t> jobs_done{0};
  std::atomic<std::uint64_t> jobs_failed{0};
  std::array<std::atomic<std::uint64_t>, kLatencyBucketsMs.size()> latency_buckets{};
  std::atomic<std::uint64_t> latency_count{0};
  std::atomic<std::uint64_t> latency_sum_ms{0};
  // Between replicas: jobs handed to another's nodes, jobs taken for this one's, and replicas
  // taken for gone after falling silent.
  std::atomic<std::uint64_t> jobs_to_replicas{0};
  std::atomic<std::uint64_t> jobs_from_replicas{0};
  std::atomic<std::uint64_t> replicas_lost{0};

  void job_finished(bool done, std::uint64_t latency_ms);
};

struct Gauges {
  std::uint64_t devices_registered = 0;
  std::uint64_t devices_seen = 0;  // heartbeat in the last 3 minutes
  std::uint64_t nodes_connected = 0;
  std::uint64_t jobs_running = 0;
};

// The Prometheus text exposition format, version 0.0.4.
std::string render_metrics(const Metrics& metrics, const Gauges& gauges);

}  // namespace tolva::cp
