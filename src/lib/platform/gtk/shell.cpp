#include "lib/platform/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "lib/base/c_ptr.hpp"
#include "lib/platform/gpu_render_node.hpp"
#include "lib/platform/gtk/automation.hpp"
#include "lib/platform/gtk/command_bridge.hpp"
#include "lib/platform/gtk/exit_gate.hpp"
#include "lib/platform/gtk/gobject_ptr.hpp"
#include "lib/platform/gtk/main_window.hpp"
#include "lib/platform/gtk/navigation_policy.hpp"
#include "lib/platform/gtk/page_process_recovery.hpp"
#include "lib/platform/gtk/ui_scheme.hpp"
#include "lib/platform/gtk/web_view_events.hpp"
#include "lib/platform/secret_service_store.hpp"

namespace tolva::gtk {
namespace {

// Everything the running application owns, kept until the process ends.
struct Shell {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view = nullptr;  // owned by the window
  std::unique_ptr<CommandBridge> bridge;
  std::unique_ptr<WebViewEvents> events;
  std::unique_ptr<CredentialStore> credentials;
  std::unique_ptr<ShellApplication> backend;
  std::unique_ptr<ExitGate> exit;
  ReloadBudget page_reloads{3, 60'000};
};

// How long the end of the run waits for the page to write what it has not saved yet.
constexpr std::chrono::milliseconds kPageExitWait{1000};

// WebKitGTK parks the nodes a page removes and the line layouts it drops until an idle frame,
// which a page streaming one answer after another seldom has, or until memory pressure: over a
// long session the parked copies grew the page's process by tens of MiB. The pressure handler
// frees them, with the caches WebKit can rebuild, at every check that finds the page above the
// conservative threshold; that threshold sits below the resident size the page has from its
// start (over 150 MB), so the release runs at every check. WebKit's defaults stay for the rest:
// the strict release (compiled code, a full collection) from half the limit, and no kill.
constexpr unsigned kPageMemoryLimitMb = 3072;
constexpr double kBelowAnyPageFootprint = 0.02;
constexpr double kPressureCheckSeconds = 5;

using PressureSettingsPtr =
    CPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

PressureSettingsPtr page_memory_pressure() {
  PressureSettingsPtr settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(),
                                                             kBelowAnyPageFootprint);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kPressureCheckSeconds);
  return settings;
}

// The web view's own storage (the page's local storage, caches) lives beside the data directory.
GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir) {
  std::string base = data_dir.string() + ".webview";
  std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / TOLVA_APP_ID).string();
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  auto pressure = page_memory_pressure();
  return GObjectPtr<WebKitWebContext>(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", pressure.get(), nullptr)));
}

// Where GL is software (no GPU render node, as under Xvfb or in many virtual machines), the page
// paints without accelerated compositing: composited layers there are rasterised by llvmpipe,
// their textures grew with every answer, and a new answer's layers stalled the first frames.
// Chosen through WebKit's own switch rather than the view's policy, so that neither this process
// nor the page's brings up EGL for compositing it will not do: that cost start-up about 50 ms
// (Mesa's contexts and their threads). Set before any thread exists, since the page's process
// inherits it; WebKit's WEBKIT_*_COMPOSITING_MODE variables still decide when the user set one.
void paint_in_software_without_gpu() {
  bool chosen_by_user = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr ||
                        g_getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr;
  if (!chosen_by_user && !has_gpu_render_node()) {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  }
}

std::function<void()> first_call_reporter(const ShellOptions& options) {
  if (!options.report_first_command) return {};
  return [] {
    std::fputs("first-command\n", stdout);
    std::fflush(stdout);
  };
}

// Window "main" with the page. The page starts loading at once, in its own process; its first
// call can only be served from the event loop, after the setup step below.
void open_window(Shell& shell, const ShellOptions& options, const std::filesystem::path& data_dir) {
  shell.context = make_web_context(data_dir);
  register_ui_scheme(shell.context.get());
  shell.content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  shell.bridge = std::make_unique<CommandBridge>(shell.content.get(), first_call_reporter(options));
  shell.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
      shell.content.get(), "is-controlled-by-automation", options.automation, nullptr));
  keep_view_on_embedded_ui(shell.view);
  reload_when_page_process_ends(shell.view, shell.page_reloads);
  if (options.automation) allow_automation(shell.context.get(), shell.view);
  shell.events = std::make_unique<WebViewEvents>(shell.view);

  shell.exit = std::make_unique<ExitGate>(shell.view, kPageExitWait);
  GtkWidget* window = create_main_window(shell.view, *shell.exit);
  webkit_web_view_load_uri(shell.view, kUiStartUrl);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

// The setup step: shared state, the command table and the background tasks.
void setup(Shell& shell, const ShellHooks& hooks, const std::filesystem::path& data_dir) {
  shell.credentials = make_secret_service_store(TOLVA_APP_ID);
  shell.backend = hooks.build(data_dir, *shell.credentials, *shell.events);
  shell.bridge->attach(shell.backend->app(), shell.backend->commands());
  shell.backend->start_background_tasks();
}

}  // namespace

}  // namespace tolva::gtk

namespace tolva {

int run_shell(const ShellOptions& options, const ShellHooks& hooks) {
  using namespace gtk;
  paint_in_software_without_gpu();
  g_set_prgname("tolva");
  g_set_application_name("Tolva");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while building Tolva: cannot open the display\n");
    return 1;
  }

  auto data_dir = hooks.data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 1;
  }

  // Leaked on purpose: late callbacks may still reach it until the process ends, and tearing
  // down the runtime could wait on work that never finishes.
  auto* shell = new Shell;
  open_window(*shell, options, *data_dir);
  setup(*shell, hooks, *data_dir);

  // Termination requests end the run like Quit, so the exit handler still stops the engine.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer exit) -> gboolean {
          static_cast<ExitGate*>(exit)->request();
          return G_SOURCE_REMOVE;
        },
        shell->exit.get());
  }
  gtk_main();
  shell->backend->exit();
  return 0;
}

}  // namespace tolva
