// The JSON forms of naming answers and their outcomes, as the front end sends
// and reads them. A malformed answer is refused whole, before the library is
// touched, so a mistyped request can never name a speaker by accident.
#include <charconv>
#include <cmath>

#include <fmt/core.h>

#include "qarn_core/naming/answer.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::naming {
namespace {

using json_value::Json;

constexpr std::string_view kWhere = "answer";

// The variants that carry nothing, by the name the front end uses.
std::optional<Answer> bare_variant(std::string_view name) {
  if (name == "acceptGuess") return Answer{Answer::AcceptGuess{}};
  if (name == "skip") return Answer{Answer::Skip{}};
  if (name == "notAPerson") return Answer{Answer::NotAPerson{}};
  return std::nullopt;
}

Error unknown_variant(std::string_view name) {
  return Error::json(fmt::format("{}: unknown answer {}", kWhere, qarn_core::quoted(name)));
}

Result<Answer> new_person(const Json& value) {
  constexpr std::string_view where = "answer.newPerson";
  if (!value.is_object()) return fail(json_value::wrong_type(where, "an object", value));
  const auto name = value.find("name");
  if (name == value.end()) return fail(json_value::missing_key(where, "name"));
  auto text = QARN_TRY(json_value::read_string(*name, "answer.newPerson.name"));
  return Answer{Answer::NewPerson{std::move(text)}};
}

Result<Answer> tagged(const Json& object) {
  if (object.size() != 1)
    return fail(Error::json(fmt::format("{}: expected an object with one key, found {}", kWhere, object.size())));
  const auto only = object.begin();
  const std::string& name = only.key();
  const Json& value = only.value();
  if (auto bare = bare_variant(name)) {
    if (!value.is_null()) return fail(json_value::wrong_type(fmt::format("{}.{}", kWhere, name), "null", value));
    return std::move(*bare);
  }
  if (name == "person") {
    auto id = QARN_TRY(json_value::read_string(value, "answer.person"));
    return Answer{Answer::Person{std::move(id)}};
  }
  if (name == "newPerson") return new_person(value);
  return fail(unknown_variant(name));
}

// The shortest decimal that reads back as the same f32, so 0.2f is written
// 0.2 and not 0.20000000298023224.
Json f32_number(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double widened = 0;
  // It reads back: to_chars wrote it just now.
  (void)std::from_chars(text, end, widened);
  return Json(widened);
}

Json outcome_value(const AnswerOutcome::Named& named) {
  Json out = Json::object();
  out["kind"] = "named";
  out["personId"] = named.person_id;
  out["meetingIds"] = named.meeting_ids;
  out["enrolled"] = named.enrolled;
  return out;
}

Json outcome_value(const AnswerOutcome::Skipped&) { return Json{{"kind", "skipped"}}; }
Json outcome_value(const AnswerOutcome::NotAPerson&) { return Json{{"kind", "notAPerson"}}; }

Json outcome_value(const AnswerOutcome::ProbableWrongName& wrong) {
  Json out = Json::object();
  out["kind"] = "probableWrongName";
  out["bestSimilarity"] = f32_number(wrong.best_similarity);
  return out;
}

}  // namespace

Result<Answer> answer_from_json(std::string_view json) {
  const auto value = QARN_TRY(json_value::parse_document(json, /*refuse_duplicate_keys=*/true));
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    if (auto bare = bare_variant(name)) return std::move(*bare);
    return fail(unknown_variant(name));
  }
  if (value.is_object()) return tagged(value);
  return fail(json_value::wrong_type(kWhere, "a string or an object", value));
}

Result<std::string> to_json(const AnswerOutcome& outcome) {
  const Json value = std::visit([](const auto& kind) { return outcome_value(kind); }, outcome.kind);
  return json_value::dump(value, -1);
}

}  // namespace qarn_core::naming
