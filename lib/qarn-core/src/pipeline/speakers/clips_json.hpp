// The JSON object of one listening clip, for the records that carry clips
// (a naming question's view) as well as the clip list itself.
#pragma once

#include "qarn_core/pipeline/speakers/clips.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::pipeline::speakers {

// {"startMs", "endMs", "text"}, in this order, and "track" for a clip of
// one track.
json_value::Json clip_value(const Clip& clip);

}  // namespace qarn_core::pipeline::speakers
