#pragma once

#include <glib-object.h>

#include <utility>

namespace tolva::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns.
  explicit GObjectPtr(T* owned) : p_(owned) {}
  static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& o) noexcept {
    if (this != &o) {
      if (p_) g_object_unref(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Runs `fn` on the main loop's thread: at once when called from the running loop, otherwise from
// an idle callback. WebKit and GTK may only be touched from that thread. (g_main_context_invoke
// would run `fn` on the calling thread while no loop owns the context, as during start-up.)
template <class F>
void on_main_thread(F fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      new F(std::move(fn)), [](gpointer data) { delete static_cast<F*>(data); });
}

}  // namespace tolva::gtk
