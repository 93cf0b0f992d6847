#include "pipeline/speakers/clips_json.hpp"

namespace qarn_core::pipeline::speakers {

json_value::Json clip_value(const Clip& clip) {
  json_value::Json out = json_value::Json::object();
  out["startMs"] = clip.start_ms;
  out["endMs"] = clip.end_ms;
  out["text"] = clip.text;
  if (clip.track) out["track"] = std::string(repo::to_text(*clip.track));
  return out;
}

Result<std::string> to_json(const std::vector<Clip>& clips) {
  json_value::Json out = json_value::Json::array();
  for (const auto& clip : clips) out.push_back(clip_value(clip));
  return json_value::dump(out, -1);
}

}  // namespace qarn_core::pipeline::speakers
