#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Serves the files under `root` on 127.0.0.1. The first path segment picks how:
//   /files/NAME     the file with its Content-Length, ETag and Last-Modified; byte ranges are
//                   answered 206 unless If-Range names an old validator (then 200, the whole
//                   file), and 416 past the end
//   /lastmod/NAME   the same with Last-Modified only
//   /norange/NAME   the same, but every Range is ignored (200, the whole file)
//   /hub/NAME       302 to /files/NAME, stating the file's SHA-256 in X-Linked-Etag and its
//                   size in X-Linked-Size as the public model hub does ("?sha256=" replaces it)
//   ?cut=30,70      on the three above: the first request of that address (its query included)
//                   is cut off when 30% of the file has been sent, the second at 70%, later
//                   ones are whole
//   ?hold=40        the same, but the answer stops sending there and holds the connection open
//                   until the host stops
//   /chunked/NAME   the file without a Content-Length (chunked transfer)
//   /cut/NAME       the full Content-Length, but the connection closes half-way through the body
//   /close/NAME     no Content-Length and no chunks: half the body, then the connection closes
//   /stall/NAME     the full Content-Length, half the body, then nothing until the host stops
//   /redirect/NAME  302 to /files/NAME
//   /hang           never answers until the host stops (for client time-outs)
//   POST /echo      answers {"method","contentType","body"} as JSON
// Anything else, or a missing file, is 404 Not Found.
class DownloadHost {
 public:
  // Listens on `port`, or on a free port when it is 0.
  explicit DownloadHost(std::filesystem::path root, int port = 0);
  ~DownloadHost();
  DownloadHost(const DownloadHost&) = delete;
  DownloadHost& operator=(const DownloadHost&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  // The paths requested so far, in order.
  std::vector<std::string> requests() const;
  // The same requests with their range headers ("" when absent).
  struct Request {
    std::string path;
    std::string range;
    std::string if_range;
  };
  std::vector<Request> request_log() const;
  // Blocks until the host is stopped from another thread or by the destructor.
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
