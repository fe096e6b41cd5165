#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tolva {

// SHA-256 of a stream of pieces, fast enough to keep up with a download (the library's code
// uses the processor's SHA instructions).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view piece);
  // Lower-case hex of everything given so far; the stream starts again afterwards.
  std::string hex_digest();
  void restart();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tolva
