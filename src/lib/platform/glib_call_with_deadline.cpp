#include "lib/platform/glib_call_with_deadline.hpp"

#include <memory>

namespace tolva {

namespace {

using ContextPtr = CPtr<GMainContext, g_main_context_unref>;
using CancellablePtr = CPtr<GCancellable, g_object_unref>;

// Where a call's completion lands. Left behind, and never freed, only when the call did not even
// answer the cancellation: nothing else would ever run the callback.
struct Landing {
  GAsyncResult* result = nullptr;
  bool abandoned = false;
};

void on_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* landing = static_cast<Landing*>(data);
  if (landing->abandoned) return;
  landing->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_timeout(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Detaches the source from its context, so it never fires, and drops the reference.
void destroy_source(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
using SourcePtr = CPtr<GSource, destroy_source>;

SourcePtr add_timeout(GMainContext* context, std::chrono::milliseconds after, bool* flag) {
  SourcePtr source(g_timeout_source_new(static_cast<guint>(after.count())));
  g_source_set_callback(source.get(), on_timeout, flag, nullptr);
  g_source_attach(source.get(), context);
  return source;
}

}  // namespace

GlibCallOutcome glib_call_with_deadline(std::chrono::milliseconds limit,
                                        const StartGlibCall& start) {
  ContextPtr context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  CancellablePtr cancellable(g_cancellable_new());
  auto landing = std::make_unique<Landing>();
  start(cancellable.get(), on_done, landing.get());

  GlibCallOutcome outcome;
  bool give_up = false;
  {
    SourcePtr cancel_at = add_timeout(context.get(), limit, &outcome.expired);
    SourcePtr give_up_at = add_timeout(context.get(), 2 * limit, &give_up);
    bool cancelled = false;
    while (!landing->result && !give_up) {
      g_main_context_iteration(context.get(), TRUE);
      if (outcome.expired && !cancelled) {
        cancelled = true;
        g_cancellable_cancel(cancellable.get());
      }
    }
  }
  outcome.result.reset(landing->result);
  if (outcome.result) {
    landing.reset();
    // Lets the call release what it still holds in this context.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
  } else {
    // Now the callback's, should the call ever end.
    landing.release()->abandoned = true;
  }
  g_main_context_pop_thread_default(context.get());
  return outcome;
}

}  // namespace tolva
