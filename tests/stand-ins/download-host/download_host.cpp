#include "download_host.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string json_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Lower-case hex SHA-256 of a file, as a model hub states it.
std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    hex += b;
  }
  return hex;
}

// The validators of a file as it is now: a strong entity tag from its size and modification
// time, and its modification time as an HTTP date.
struct Validators {
  std::string etag;
  std::string last_modified;
};

Validators validators_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx%09lx\"",
                static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  std::tm tm{};
  ::gmtime_r(&st.st_mtim.tv_sec, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return {etag, date};
}

// "bytes=N-" or "bytes=N-M" (the only forms a download client sends); false for anything else.
bool parse_byte_range(const std::string& header, size_t size, size_t& first, size_t& last) {
  size_t a = 0, b = 0;
  char dash = 0;
  int used = 0;
  if (std::sscanf(header.c_str(), "bytes=%zu%c%n", &a, &dash, &used) != 2 || dash != '-') {
    return false;
  }
  const char* rest = header.c_str() + used;
  if (*rest == '\0') {
    b = size == 0 ? 0 : size - 1;
  } else if (std::sscanf(rest, "%zu", &b) != 1 || b < a) {
    return false;
  } else if (size > 0 && b >= size) {
    b = size - 1;
  }
  first = a;
  last = b;
  return true;
}

}  // namespace

struct DownloadHost::Impl {
  std::filesystem::path root;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopped = false;
  std::vector<std::string> requests;
  std::vector<Request> request_log;
  std::map<std::string, size_t> cut_counts;

  // The file for a request's name, or empty when there is none; names never leave `root`.
  std::filesystem::path file_for(const std::string& name) const {
    if (name.empty() || name.find("..") != std::string::npos) return {};
    std::filesystem::path p = root / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return {};
    return p;
  }

  // Streams [offset, limit) of the file; returns false (dropping the connection) past `limit`
  // when `limit` is short of the length announced.
  static bool send_range(const std::shared_ptr<std::ifstream>& in, size_t offset, size_t length,
                         size_t limit, httplib::DataSink& sink) {
    if (offset >= limit) return false;
    std::vector<char> buf(std::min({kChunk, length, limit - offset}));
    in->seekg(static_cast<std::streamoff>(offset));
    in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in->gcount() <= 0) return false;
    return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
  }

  // The next cut of `name` from its "cut" list (percentages of the file, one per request in
  // order), or the whole size once the list is used up.
  size_t next_cut(const httplib::Request& req, size_t size, bool& hold) {
    hold = req.has_param("hold");
    const char* param = hold ? "hold" : "cut";
    if (!req.has_param(param)) return size;
    std::vector<size_t> cuts;
    std::string list = req.get_param_value(param);
    for (size_t pos = 0; pos < list.size();) {
      size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      cuts.push_back(std::stoul(list.substr(pos, end - pos)));
      pos = end + 1;
    }
    // Counted per address, query included, so that a test can start a new count.
    std::string key = req.path;
    for (const auto& [k, v] : req.params) key += "&" + k + "=" + v;
    std::lock_guard lock(mutex);
    size_t n = cut_counts[key]++;
    return n < cuts.size() ? size * cuts[n] / 100 : size;
  }

  // Byte ranges as a server must answer them (RFC 9110, 14 and 13.1.5): a Range is honoured
  // unless an If-Range names a validator the file no longer has, then the whole file comes
  // with 200; a range that starts past the end is answered 416 with the size.
  void serve_ranged(const httplib::Request& req, httplib::Response& res,
                    const std::filesystem::path& path, bool with_etag, bool honour_ranges) {
    size_t size = std::filesystem::file_size(path);
    Validators v = validators_of(path);
    if (with_etag) res.set_header("ETag", v.etag);
    res.set_header("Last-Modified", v.last_modified);
    if (honour_ranges) res.set_header("Accept-Ranges", "bytes");
    // httplib would apply the Range itself, whatever the rules; this host applies its own.
    const_cast<httplib::Request&>(req).ranges.clear();

    size_t first = 0, last = size == 0 ? 0 : size - 1;
    bool partial = false;
    if (honour_ranges && req.has_header("Range")) {
      std::string if_range = req.get_header_value("If-Range");
      bool current =
          if_range.empty() || (with_etag && if_range == v.etag) || if_range == v.last_modified;
      if (current && parse_byte_range(req.get_header_value("Range"), size, first, last)) {
        if (first >= size) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(size));
          return;
        }
        partial = true;
      } else {
        first = 0;
      }
    }
    const size_t length = size == 0 ? 0 : last - first + 1;
    bool hold = false;
    const size_t cut = next_cut(req, size, hold);
    if (partial) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                          std::to_string(last) + "/" + std::to_string(size));
    } else {
      res.status = 200;
    }
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    res.set_content_provider(
        length, "application/octet-stream",
        [this, in, first, cut, hold](size_t offset, size_t len, httplib::DataSink& sink) {
          if (hold && first + offset >= cut) {
            std::unique_lock lock(mutex);
            stopped_cv.wait(lock, [this] { return stopped; });
            return false;
          }
          return send_range(in, first + offset, len, cut, sink);
        });
  }

  void serve(const httplib::Request& req, httplib::Response& res, const std::string& mode,
             const std::string& name) {
    auto path = file_for(name);
    if (path.empty()) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    size_t size = std::filesystem::file_size(path);
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (mode == "redirect") {
      res.set_redirect("/files/" + name, 302);
    } else if (mode == "hub") {
      // The model hub's resolve answer: a redirect to the file's store that states the file's
      // SHA-256 and size (the "sha256" parameter replaces the digest, for a wrong one).
      std::string query;
      for (const auto& [key, value] : req.params) {
        if (key == "sha256") continue;
        query += (query.empty() ? "?" : "&") + key + "=" + value;
      }
      std::string sha = req.has_param("sha256") ? req.get_param_value("sha256") : file_sha256(path);
      res.set_header("X-Linked-Etag", "\"" + sha + "\"");
      res.set_header("X-Linked-Size", std::to_string(size));
      res.set_header("ETag", "W/\"redirect\"");
      res.set_redirect("/files/" + name + query, 302);
    } else if (mode == "files" || mode == "lastmod" || mode == "norange") {
      serve_ranged(req, res, path, mode != "lastmod", mode != "norange");
    } else if (mode == "cut") {
      size_t half = size / 2;
      res.set_content_provider(size, "application/octet-stream",
                               [in, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return send_range(in, offset, length, half, sink);
                               });
    } else if (mode == "close") {
      size_t half = size / 2;
      res.set_content_provider("application/octet-stream",
                               [in, half](size_t offset, httplib::DataSink& sink) {
                                 if (offset >= half) {
                                   sink.done();
                                   return true;
                                 }
                                 return send_range(in, offset, kChunk, half, sink);
                               });
    } else if (mode == "stall") {
      size_t half = size / 2;
      res.set_content_provider(
          size, "application/octet-stream",
          [this, in, half](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset < half) return send_range(in, offset, length, half, sink);
            std::unique_lock lock(mutex);
            stopped_cv.wait(lock, [this] { return stopped; });
            return false;
          });
    } else if (mode == "chunked") {
      res.set_chunked_content_provider("application/octet-stream",
                                       [in, size](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= size) {
                                           sink.done();
                                           return true;
                                         }
                                         return send_range(in, offset, kChunk, size, sink);
                                       });
    } else {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
    }
    (void)req;
  }
};

DownloadHost::DownloadHost(std::filesystem::path root, int port) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.root = std::move(root);
  // Recorded before the answer goes out, so a client that has its answer also sees its request.
  d.server.set_pre_routing_handler([&d](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(d.mutex);
    d.requests.push_back(req.path);
    d.request_log.push_back(
        Request{req.path, req.get_header_value("Range"), req.get_header_value("If-Range")});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  d.server.Get(R"(/(files|lastmod|norange|hub|chunked|cut|close|stall|redirect)/([^/]+))",
               [&d](const httplib::Request& req, httplib::Response& res) {
                 d.serve(req, res, req.matches[1], req.matches[2]);
               });
  d.server.Get("/hang", [&d](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(d.mutex);
    d.stopped_cv.wait(lock, [&d] { return d.stopped; });
    res.set_content("late", "text/plain");
  });
  d.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("{\"method\":\"" + req.method + "\",\"contentType\":\"" +
                        json_escape(req.get_header_value("Content-Type")) + "\",\"body\":\"" +
                        json_escape(req.body) + "\"}",
                    "application/json");
  });
  if (port == 0) {
    d.port = d.server.bind_to_any_port("127.0.0.1");
  } else {
    d.port = d.server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (d.port <= 0) throw std::runtime_error("download host could not listen");
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so make sure it does before handing the host out.
  while (!d.server.is_running()) std::this_thread::yield();
}

DownloadHost::~DownloadHost() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->stopped_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int DownloadHost::port() const {
  return impl_->port;
}

std::string DownloadHost::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> DownloadHost::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<DownloadHost::Request> DownloadHost::request_log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_log;
}

void DownloadHost::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopped_cv.wait(lock, [this] { return impl_->stopped; });
}
