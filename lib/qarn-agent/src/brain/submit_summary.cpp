// The submit_summary tool: the whole brief handed over as structured input.
// The schema speaks the model's form (snake-case keys, times as transcript
// stamps); the answer is read leniently, never checked against it, so it
// sets no limits of its own.
#include <string>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_agent/loop_api/chat.hpp"

namespace qarn_agent::brain::schema {
namespace {

using Json = nlohmann::json;  // objects keep their keys sorted when written

constexpr std::string_view kToolName = "submit_summary";
constexpr std::string_view kToolDescription =
    "Submit the summary of this recording. Call it once with the whole summary. Use only what the transcript "
    "says, and leave out anything that is not there.";
constexpr std::string_view kAtDescription = R"(Where it was said, as "mm:ss" or "h:mm:ss" from the transcript.)";
constexpr std::string_view kStartDescription = R"(Where it starts, as "mm:ss" or "h:mm:ss" from the transcript.)";

Json text_property() { return Json{{"type", "string"}}; }

Json described(std::string_view type, std::string_view description) {
  return Json{{"type", type}, {"description", description}};
}

Json item_object(Json properties, std::string_view required) {
  return Json{{"type", "object"}, {"properties", std::move(properties)}, {"required", Json::array({required})}};
}

Json list_of(std::string_view description, Json items) {
  return Json{{"type", "array"}, {"description", description}, {"items", std::move(items)}};
}

Json point_list(std::string_view description, const Json& at) {
  return list_of(description, item_object(Json{{"text", text_property()}, {"at", at}}, "text"));
}

Json input_schema() {
  const Json at = described("string", kAtDescription);
  Json properties = Json::object();
  properties["title"] = described("string", "A short title that states the outcome.");
  properties["format"] = described("string", "What kind of recording this is, such as Standup or Customer call.");
  properties["tldr"] = described("string", "Two or three sentences: what happened and what comes next.");
  properties["key_points"] = point_list("The points worth remembering.", at);
  properties["decisions"] = point_list("What was decided.", at);
  properties["action_items"] = list_of(
      "Who will do what.", item_object(Json{{"text", text_property()},
                                            {"owner", described("string", "Who will do it, as named in the transcript.")},
                                            {"due", described("string", "When it is due, as said.")},
                                            {"at", at}},
                                       "text"));
  properties["open_questions"] = point_list("What is still open.", at);
  properties["chapters"] = list_of(
      "The parts of the recording, in order.",
      item_object(Json{{"title", text_property()},
                       {"start", described("string", kStartDescription)},
                       {"summary", described("string", "One or two sentences.")}},
                  "title"));
  properties["people"] = list_of(
      "Durable facts about the people speaking.",
      item_object(Json{{"name", described("string", "Their name, only when the transcript gives it.")},
                       {"speaker", described("string", "Their speaker label from the transcript, such as Speaker 2.")},
                       {"fact", text_property()},
                       {"kind", Json{{"type", "string"}, {"enum", {"about_self", "commitment", "role"}}}},
                       {"at", at}},
                  "fact"));
  properties["topics"] = Json{{"type", "array"}, {"description", "A few short topic tags."}, {"items", text_property()}};
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", {"title", "format", "tldr", "key_points", "decisions", "action_items", "open_questions",
                            "chapters", "people", "topics"}}};
}

}  // namespace

loop_api::ToolSpec submit_summary_tool() {
  return loop_api::ToolSpec{std::string(kToolName), std::string(kToolDescription), input_schema()};
}

}  // namespace qarn_agent::brain::schema
