#pragma once

#include <memory>

namespace tolva {

// Releases a C library's object with that library's own function, `Release`: a free, an unref,
// a close. unique_ptr calls it only for a pointer that is not null.
template <auto Release>
struct CDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

// Sole owner of a C library's object, e.g. CPtr<GError, g_error_free>.
template <class T, auto Release>
using CPtr = std::unique_ptr<T, CDeleter<Release>>;

}  // namespace tolva
