#include "lib/assistant/export_commands.hpp"

#include "lib/base/atomic_file.hpp"

namespace tolva {

Result<std::string> decode_suggested_name(const Json& j) {
  if (!j.is_string()) return fail("expected text");
  std::string name = j.get<std::string>();
  if (name.empty() || name.size() > 255) return fail("a file name must be 1 to 255 bytes");
  if (name == "." || name == "..") return fail("not a file name");
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
      return fail("a file name holds no folders or control characters");
  }
  return name;
}

namespace {

Result<std::string> decode_content(const Json& j) {
  if (!j.is_string()) return fail("expected text");
  if (j.get_ref<const std::string&>().size() > kMaxExportBytes) return fail("longer than 256 MiB");
  return j.get<std::string>();
}

Result<OrderedJson> save_export(SaveDialog& dialog, const Json& args) {
  Args decode("save_export", args);
  auto name = TRY(decode.required("suggestedName", decode_suggested_name));
  auto content = TRY(decode.required("content", decode_content));
  auto chosen = TRY(dialog.choose_path(name));
  if (!chosen) return OrderedJson(nullptr);
  auto written = write_file_atomic(*chosen, content);
  if (!written) return fail("could not save " + chosen->string() + ": " + written.error());
  return OrderedJson(chosen->string());
}

}  // namespace

void add_export_commands(CommandTable& table, SaveDialog& dialog) {
  table.add_async("save_export", [&dialog](App&, const Json& args, Reply reply) {
    reply(save_export(dialog, args));
  });
}

}  // namespace tolva
