// Vector operations on voice embeddings, shared by the gallery, the sample
// decision and speaker attribution (echoes between tracks, cluster folding,
// re-keying). An unusable embedding is not an error: it is simply unlike
// everything, so callers need no failure path on the hot path.
#pragma once

#include <span>
#include <vector>

namespace qarn_identity {

// The cosine similarity, summed in f64 and rounded to f32; not clamped.
// Lists of different lengths, two empty lists, a zero vector or a value that
// overflows or is NaN give 0.
float cosine(std::span<const float> a, std::span<const float> b);

// The unit vector of the same length; all zeros when the vector has no finite
// positive length (a zero vector, a NaN or an infinity), which marks it as
// unusable.
std::vector<float> normalized(std::span<const float> v);

}  // namespace qarn_identity
