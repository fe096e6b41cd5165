#include "lib/core/contribution_settings.hpp"

#include "lib/core/atomic_file.hpp"
#include "lib/core/json_shape.hpp"

namespace tolva {

namespace {

// Copies one required member into `out`, or returns the member's error.
template <class T, class F>
Status take(const Json& v, std::string_view key, F decode, T& out) {
  auto r = member_required(v, key, decode);
  if (!r) return std::move(r).take_error();
  out = *r;
  return {};
}

}  // namespace

Result<ContributionSettings> decode_contribution_settings(const Json& v) {
  if (auto s = expect_object(v); !s) return std::move(s).take_error();
  ContributionSettings out;
  for (Status s : {take(v, "shareCompute", decode_bool, out.share_compute),
                   take(v, "onlyWhilePluggedIn", decode_bool, out.only_while_plugged_in),
                   take(v, "onlyWhileIdle", decode_bool, out.only_while_idle),
                   take(v, "maxGpuPercent", decode_u32, out.max_gpu_percent),
                   take(v, "maxStorageBytes", decode_u64, out.max_storage_bytes),
                   take(v, "maxMonthlyBandwidthBytes", decode_u64, out.max_monthly_bandwidth_bytes),
                   take(v, "paused", decode_bool, out.paused)}) {
    if (!s) return std::move(s).take_error();
  }
  return out;
}

OrderedJson to_json(const ContributionSettings& s) {
  OrderedJson j = OrderedJson::object();
  j["shareCompute"] = s.share_compute;
  j["onlyWhilePluggedIn"] = s.only_while_plugged_in;
  j["onlyWhileIdle"] = s.only_while_idle;
  j["maxGpuPercent"] = s.max_gpu_percent;
  j["maxStorageBytes"] = s.max_storage_bytes;
  j["maxMonthlyBandwidthBytes"] = s.max_monthly_bandwidth_bytes;
  j["paused"] = s.paused;
  return j;
}

ContributionSettings load_settings(const AppState& state) {
  return read_record(state.data_dir / kSettingsFile, decode_contribution_settings,
                     ContributionSettings{});
}

Status save_settings(const AppState& state, const ContributionSettings& settings) {
  return write_file_atomic(state.data_dir / kSettingsFile, record_text(to_json(settings)));
}

}  // namespace tolva
