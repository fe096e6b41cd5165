#include "lib/core/agents.hpp"

#include "lib/core/atomic_file.hpp"
#include "lib/core/json_shape.hpp"

namespace tolva {

Result<Agent> decode_agent(const Json& v) {
  if (auto s = expect_object(v); !s) return std::move(s).take_error();
  Agent out;
  auto id = member_required(v, "id", decode_string);
  if (!id) return std::move(id).take_error();
  out.id = std::move(*id);
  auto name = member_required(v, "name", decode_string);
  if (!name) return std::move(name).take_error();
  out.name = std::move(*name);
  auto persona = member_or(v, "persona", std::string(), decode_string);
  if (!persona) return std::move(persona).take_error();
  out.persona = std::move(*persona);
  auto tools = member_opt<std::vector<std::string>>(v, "enabledTools", decode_string_array);
  if (!tools) return std::move(tools).take_error();
  out.enabled_tools = std::move(*tools);
  auto created = member_or<std::uint64_t>(v, "createdAt", 0, decode_u64);
  if (!created) return std::move(created).take_error();
  out.created_at = *created;
  return out;
}

Result<AgentsFile> decode_agents_file(const Json& v) {
  if (auto s = expect_object(v); !s) return std::move(s).take_error();
  AgentsFile out;
  if (auto it = v.find("agents"); it != v.end()) {
    auto agents = decode_array(*it, decode_agent);
    if (!agents) return std::move(agents).take_error();
    out.agents = std::move(*agents);
  }
  auto active = member_opt<std::string>(v, "activeId", decode_string);
  if (!active) return std::move(active).take_error();
  out.active_id = std::move(*active);
  return out;
}

OrderedJson to_json(const Agent& a) {
  OrderedJson j = OrderedJson::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["persona"] = a.persona;
  j["enabledTools"] = a.enabled_tools ? OrderedJson(*a.enabled_tools) : OrderedJson(nullptr);
  j["createdAt"] = a.created_at;
  return j;
}

OrderedJson to_json(const AgentsFile& f) {
  OrderedJson agents = OrderedJson::array();
  for (const auto& a : f.agents) agents.push_back(to_json(a));
  OrderedJson j = OrderedJson::object();
  j["agents"] = std::move(agents);
  j["activeId"] = f.active_id ? OrderedJson(*f.active_id) : OrderedJson(nullptr);
  return j;
}

AgentsFile load_agents(const AppState& state) {
  return read_record(state.data_dir / kAgentsFile, decode_agents_file, AgentsFile{});
}

Status save_agents(const AppState& state, const AgentsFile& file) {
  return write_file_atomic(state.data_dir / kAgentsFile, record_text(to_json(file)));
}

}  // namespace tolva
