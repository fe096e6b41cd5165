#include "control-plane/limits.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_request.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

namespace {

using Ordered = nlohmann::ordered_json;

bool text_within(const nlohmann::json& v, std::size_t limit) {
  return v.is_string() && v.get_ref<const std::string&>().size() <= limit;
}

// The listed members of a published template, checked and bounded; the error says what is
// wrong.
Result<Ordered> read_template(const nlohmann::json& t) {
  if (!t.is_object()) return fail("template must be an object");
  auto name = t.find("name");
  auto persona = t.find("persona");
  if (name == t.end() || !text_within(*name, kMaxTemplateNameBytes) ||
      name->get_ref<const std::string&>().empty())
    return fail("template needs a name of at most 120 bytes");
  if (persona == t.end() || !text_within(*persona, kMaxPersonaBytes))
    return fail("template needs a persona of at most 16 KiB");
  Ordered out;
  out["name"] = *name;
  auto description = t.find("description");
  if (description == t.end() || description->is_null() ||
      (description->is_string() && description->get_ref<const std::string&>().empty()))
    out["description"] = *name;
  else if (text_within(*description, kMaxTemplateDescriptionBytes))
    out["description"] = *description;
  else
    return fail("the description must be a text of at most 500 bytes");
  out["persona"] = *persona;

  auto tools = t.find("tools");
  if (tools == t.end() || tools->is_null()) {
    out["tools"] = nullptr;
  } else {
    if (!tools->is_array() || tools->size() > kMaxTemplateTools)
      return fail("tools must be null or a list of at most 64 names");
    Ordered list = Ordered::array();
    for (const auto& tool : *tools) {
      if (!text_within(tool, kMaxShortTextBytes)) return fail("a tool name is not a short text");
      list.push_back(Ordered(tool));
    }
    out["tools"] = std::move(list);
  }

  Ordered schedules = Ordered::array();
  auto given = t.find("schedules");
  if (given != t.end() && !given->is_null()) {
    if (!given->is_array() || given->size() > kMaxTemplateSchedules)
      return fail("schedules must be a list of at most 16");
    for (const auto& s : *given) {
      if (!s.is_object()) return fail("a schedule must be an object");
      auto prompt = s.find("prompt");
      if (prompt == s.end() || !text_within(*prompt, kMaxPromptBytes))
        return fail("a schedule needs a prompt of at most 4 KiB");
      Ordered entry;
      entry["prompt"] = *prompt;
      auto every = s.find("everyMinutes");
      auto at = s.find("atMs");
      if (every != s.end() && every->is_number_unsigned())
        entry["everyMinutes"] = every->get<std::uint64_t>();
      else if (at != s.end() && at->is_number_unsigned())
        entry["atMs"] = at->get<std::uint64_t>();
      else
        return fail("a schedule needs everyMinutes or atMs");
      schedules.push_back(std::move(entry));
    }
  }
  out["schedules"] = std::move(schedules);
  return out;
}

HttpResponse list(Service& service, const HttpRequest& request) {
  std::optional<std::string> org;
  if (auto id = query_value(request.query, "deviceId"); id && !id->empty()) {
    if (id->size() > kMaxIdBytes) return error_response(400, "deviceId is too long");
    auto device = service.storage.device(*id);
    if (!device) return storage_failure(device.error());
    if (*device) org = (*device)->org_id;
  }
  auto records = service.storage.templates(org, kMaxTemplatesListed);
  if (!records) return storage_failure(records.error());
  Ordered templates = Ordered::array();
  for (const auto& r : *records) {
    auto body = Ordered::parse(r.body_json, nullptr, false);
    if (!body.is_object()) continue;
    Ordered entry;
    entry["id"] = r.id;
    for (auto& [key, value] : body.items()) entry[key] = value;
    entry["installs"] = r.installs;
    templates.push_back(std::move(entry));
  }
  return json_response(200, {{"templates", templates}});
}

HttpResponse publish(Service& service, const HttpRequest& request) {
  HttpResponse refusal;
  auto body = json_body(request, refusal);
  if (!body) return refusal;
  auto id = body->find("deviceId");
  auto ts = body->find("timestamp");
  auto sig = body->find("signature");
  auto given = body->find("template");
  std::optional<std::uint64_t> timestamp;
  if (ts != body->end()) timestamp = json_timestamp(*ts);
  if (id == body->end() || !id->is_string() || !timestamp || sig == body->end() ||
      !sig->is_string() || given == body->end())
    return error_response(400, "deviceId, timestamp, signature and template are needed");
  auto shown = read_template(*given);
  if (!shown) return error_response(400, shown.error());
  auto checked = check_signed(
      service, {kTemplatePurpose, id->get<std::string>(), *timestamp, sig->get<std::string>(), {}});
  if (!checked.device) return checked.refusal;

  auto only = given->find("orgOnly");
  bool org_only = only != given->end() && only->is_boolean() && only->get<bool>();
  if (org_only && !checked.device->org_id)
    return error_response(400, "join an organisation before sharing with it only");
  auto published = service.storage.count_templates_by(checked.device->id);
  if (!published) return storage_failure(published.error());
  if (*published >= kMaxTemplatesPerDevice)
    return error_response(429, "this device has published 100 templates, the most it may");
  TemplateRecord record{random_id("tpl_"),
                        checked.device->id,
                        org_only ? checked.device->org_id : std::nullopt,
                        shown->dump(-1, ' ', false, Ordered::error_handler_t::replace),
                        0,
                        service.clock()};
  if (auto s = service.storage.add_template(record); !s) return storage_failure(s.error());
  return json_response(201, {{"id", record.id}});
}

}  // namespace

RouteResult template_route(Service& service, const HttpRequest& request) {
  if (request.method == "GET") return list(service, request);
  if (request.method == "POST") return publish(service, request);
  return error_response(405, "use GET or POST");
}

}  // namespace tolva::cp
