#include "lib/engine/engine_install.hpp"
#include "lib/engine/engine_state.hpp"
#include "lib/platform/storage.hpp"

#include <sodium.h>

#include <cctype>
#include <cstdlib>

#include "lib/base/app.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/base/utf8.hpp"
#include "lib/engine/engine_status.hpp"
#include "lib/engine/engine_unpack.hpp"
#include "lib/platform/http_client.hpp"

namespace tolva {

namespace {

constexpr const char* kIntegrityError =
    "the downloaded inference engine failed its integrity check";

bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The archive is read whole into memory, so its size is bounded; the real one is far smaller.
constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;

// The archive, read whole, with its SHA-256 computed as it arrives.
struct Download {
  std::string body;
  std::string sha256_hex;
};

Result<Download> download_archive(const EngineConfig& config) {
  if (sodium_init() < 0) return fail("engine download failed: no hash implementation");
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  Download d;
  HttpRequest request{
      "GET", config.engine_archive_url, {}, std::nullopt, std::chrono::milliseconds{0}};
  // Like the model's: a host that stops sending must not hold the start for ever.
  request.stall_limit = config.download_stall_limit;
  auto head = http_stream(
      request,
      [](const HttpHead& h) -> Status {
        if (h.status >= 400 && h.status <= 599) return fail("HTTP " + h.status_text());
        return {};
      },
      [&](std::string_view chunk) -> Status {
        if (chunk.size() > kMaxArchiveBytes - d.body.size()) {
          return fail("the archive is larger than " + std::to_string(kMaxArchiveBytes >> 20) +
                      " MiB");
        }
        d.body.append(chunk);
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(chunk.data()),
                                  chunk.size());
        return {};
      });
  if (!head) return fail("engine download failed: " + head.error());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  d.sha256_hex = hex;
  return d;
}

}  // namespace

std::optional<std::filesystem::path> find_llama_server(const std::filesystem::path& data_dir,
                                                       const EngineConfig& config) {
  if (const char* chosen = std::getenv(config.server_env_var.c_str());
      chosen && is_valid_utf8(chosen) && *chosen && path_exists(chosen)) {
    return std::filesystem::path(chosen);
  }
  if (auto own = data_dir / kEngineDir / "llama-server"; path_exists(own)) return own;
  for (const auto& candidate : config.system_servers) {
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

// GCC 12 falsely reports building these long texts as out of bounds; kept out of line so the
// silenced warning stays confined to it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#ifndef __clang__  // Clang has neither warning and warns about the unknown names.
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
[[gnu::noinline]] Error nothing_to_install(const std::filesystem::path& data_dir,
                                           const EngineConfig& config) {
  std::string places = "$" + config.server_env_var;
  places += ", " + (data_dir / kEngineDir / "llama-server").string();
  for (const auto& candidate : config.system_servers) places += ", " + candidate.string();
  return fail(
      "no llama-server found and no engine archive is pinned for this platform; looked in " +
      places + "; install llama-server there or set " + config.server_env_var + " to its path");
}
#pragma GCC diagnostic pop

}  // namespace

Result<std::filesystem::path> ensure_llama_server(App& app) {
  const EngineConfig& config = app.engine.engine_config;
  const std::filesystem::path& data_dir = app.storage.data_dir;
  if (auto found = find_llama_server(data_dir, config)) return *found;

  // Downloaded code is never run unchecked: without a pinned digest nothing is downloaded, and
  // the user is told where a server of their own would be found.
  if (config.engine_archive_sha256.empty()) return nothing_to_install(data_dir, config);

  set_engine_status(app, EngineStatus{"downloading", std::nullopt,
                                      "inference engine " + config.engine_build, std::nullopt});
  auto download = TRY(download_archive(config));
  if (download.sha256_hex != lower(config.engine_archive_sha256)) return fail(kIntegrityError);

  const auto archive = data_dir / kEngineArchive;
  TRY(write_file_atomic(archive, download.body));
  download.body = std::string();

  const auto engine_dir = data_dir / kEngineDir;
  std::error_code ec;
  Status unpacked = unpack_engine(archive, engine_dir);
  (void)remove_file_if_exists(archive);
  TRY(std::move(unpacked));

  const auto server = engine_dir / "llama-server";
  if (!path_exists(server)) return fail("engine archive did not contain llama-server");
  std::filesystem::permissions(server, std::filesystem::perms(0755),
                               std::filesystem::perm_options::replace, ec);
  return server;
}

}  // namespace tolva
