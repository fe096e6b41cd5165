#include "lib/connectors/mcp_commands.hpp"
#include "lib/platform/storage.hpp"

#include <exception>

#include "lib/base/utf8.hpp"
#include "lib/connectors/connection_check.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "lib/connectors/oauth_sign_in.hpp"
#include "lib/connectors/text_lines.hpp"

namespace tolva {

namespace {

std::filesystem::path config_path(const App& app) {
  return mcp_config_path(app.storage.data_dir);
}

Result<Json> any_value(const Json& v) {
  return v;
}

// Remote connectors find their tokens in the credential store.
McpManager& connectors(App& app) {
  app.connectors.use_credentials(&app.storage.credentials, app.storage.now_ms);
  return app.connectors;
}

// The remote connector `server` of the file, or why there is none.
Result<McpServerConfig> remote_connector(App& app, const std::string& server) {
  auto config = load_config(config_path(app));
  auto it = config.find(server);
  if (it == config.end()) return fail("no MCP connector named '" + server + "'");
  if (!it->second.remote()) return fail("MCP connector '" + server + "' is not a remote server");
  return it->second;
}

// Signing in or out changes what a connector lists: its client starts again with the new
// tokens, and the window lists again.
void signed_in_or_out(App& app, const std::string& server) {
  app.connectors.stop(server);
  app.events.emit("mcp-changed", OrderedJson());
}

Result<OrderedJson> set_servers(App& app, const Json& args) {
  const auto servers = TRY(Args("mcp_set_servers", args).required("servers", decode_entries));
  McpConfig before = load_config(config_path(app));
  TRY(save_servers(config_path(app), servers));
  // A remote connector removed, or moved to another address, takes its sign-in with it.
  McpConfig after = load_config(config_path(app));
  for (const auto& [name, server] : before) {
    auto now = after.find(name);
    if (server.remote() && (now == after.end() || now->second.url != server.url)) {
      (void)sign_out(name, app.storage.credentials);
    }
  }
  // The save runs on the window's thread: idle connectors stop now, a busy one when its call
  // ends, on that call's thread, so the window never waits for a connector.
  app.connectors.stop_all();
  app.events.emit("mcp-changed", OrderedJson());
  return OrderedJson();
}

}  // namespace

void add_mcp_commands(CommandTable& table) {
  table.add("mcp_config_path", [](App& app, const Json&) -> Result<OrderedJson> {
    return OrderedJson(lossy_utf8(config_path(app).string()));
  });

  table.add("mcp_get_servers", [](App& app, const Json&) -> Result<OrderedJson> {
    OrderedJson out = OrderedJson::array();
    for (const auto& entry : list_servers(config_path(app))) {
      OrderedJson shown = masked_entry_json(entry);
      if (!entry.url.empty()) {
        // Whether tokens are kept; the tokens themselves never leave the credential store.
        shown["signedIn"] = stored_tokens(entry.id, entry.url, app.storage.credentials).has_value();
      }
      out.push_back(std::move(shown));
    }
    return out;
  });

  table.add("mcp_set_servers", set_servers);

  table.add_async(
      "mcp_list_tools",
      [](App& app, const Json&, Reply reply) {
        // A connector that was too slow for this listing says so when it is ready, and the
        // window lists again.
        app.connectors.on_late_tools(
            [&events = app.events] { events.emit("mcp-changed", OrderedJson()); });
        // The listing waits on a thread of its own, so listings in flight never keep a call from
        // the connectors' pool.
        connectors(app).list_all_tools_async(
            config_path(app), [reply](OrderedJson tools) { reply(std::move(tools)); });
      },
      AsyncPool::Connectors);

  table.add_async(
      "mcp_call_tool",
      [](App& app, const Json& args, Reply reply) {
        Args decode("mcp_call_tool", args);
        auto server = decode.required("server", decode_string);
        if (!server) return reply(std::move(server).take_error());
        auto name = decode.required("name", decode_string);
        if (!name) return reply(std::move(name).take_error());
        auto arguments = decode.required("args", any_value);
        if (!arguments) return reply(std::move(arguments).take_error());
        try {
          auto result =
              connectors(app).call_output(config_path(app), *server, *name, std::move(*arguments));
          if (!result) return reply(std::move(result).take_error());
          if (result->images.empty()) return reply(OrderedJson(std::move(result->text)));
          // With images, the text for the model and the images for the chat.
          OrderedJson images = OrderedJson::array();
          for (auto& image : result->images) {
            OrderedJson one = OrderedJson::object();
            one["mimeType"] = image.mime_type;
            one["data"] = std::move(image.data);
            images.push_back(std::move(one));
          }
          OrderedJson out = OrderedJson::object();
          out["text"] = std::move(result->text);
          out["images"] = std::move(images);
          reply(std::move(out));
        } catch (const std::exception& e) {
          reply(fail(e.what()));
        }
      },
      AsyncPool::Connectors);

  table.add_async(
      "mcp_sign_in",
      [](App& app, const Json& args, Reply reply) {
        auto server = Args("mcp_sign_in", args).required("server", decode_string);
        if (!server) return reply(std::move(server).take_error());
        auto config = remote_connector(app, *server);
        if (!config) return reply(std::move(config).take_error());
        SignInOptions options;
        options.open_browser = open_in_browser;
        options.now_ms = app.storage.now_ms;
        auto done = sign_in(*server, *config, app.storage.credentials, options);
        if (!done) return reply(std::move(done).take_error());
        signed_in_or_out(app, *server);
        reply(OrderedJson());
      },
      AsyncPool::Connectors);

  table.add_async(
      "mcp_sign_out",
      [](App& app, const Json& args, Reply reply) {
        auto server = Args("mcp_sign_out", args).required("server", decode_string);
        if (!server) return reply(std::move(server).take_error());
        auto done = sign_out(*server, app.storage.credentials);
        if (!done) return reply(std::move(done).take_error());
        signed_in_or_out(app, *server);
        reply(OrderedJson());
      },
      AsyncPool::Connectors);

  table.add_async(
      "mcp_test_server",
      [](App& app, const Json& args, Reply reply) {
        auto entry = Args("mcp_test_server", args).required("server", decode_entry);
        if (!entry) return reply(std::move(entry).take_error());
        // A remote connector that is signed in is tested with its token.
        auto token = [&app, id = entry->id, url = entry->url]() -> std::optional<std::string> {
          auto got = access_token(id, url, app.storage.credentials, app.storage.now_ms(), false,
                                  std::chrono::seconds(15));
          return got ? *got : std::nullopt;
        };
        try {
          reply(to_json(test_server(config_path(app), std::move(*entry),
                                    app.connectors.test_bound(), token)));
        } catch (const std::exception& e) {
          reply(to_json(McpTestResult{false, {}, std::string(e.what())}));
        }
      },
      AsyncPool::Connectors);
}

}  // namespace tolva
