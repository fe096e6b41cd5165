#include "lib/platform/gtk/ui_scheme.hpp"

#include <gio/gio.h>

#include <string>

#include "lib/platform/gtk/gobject_ptr.hpp"

namespace tolva::gtk {
namespace {

// Where glib-compile-resources puts the files of ui/dist.
constexpr const char* kResourcePrefix = "/dev/tolva/ui";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // Only the one host exists; anything else is not ours to serve.
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  if (!g_str_has_prefix(uri, "tolva://app/")) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  std::string resource = kResourcePrefix + path;
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  const char* mime = ui_mime_type(path);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // These headers replace the response's own, so the type must be among them: without it
  // "nosniff" makes the view refuse the stylesheet.
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

const char* ui_mime_type(std::string_view path) {
  struct Type {
    std::string_view suffix;
    const char* mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  };
  for (const auto& t : kTypes) {
    if (ends_with(path, t.suffix)) return t.mime;
  }
  return "application/octet-stream";
}

void register_ui_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kUiScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kUiScheme);
  // Module scripts are fetched in CORS mode.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kUiScheme);
}

}  // namespace tolva::gtk
