// Always-on listening as the rest of the app calls it. The listening itself
// (the microphone kept open and split into conversations) is not part of the
// program yet: until it is, nothing listens, so there is nothing to hold or
// to close, and these answer at once.
#pragma once

#include <chrono>

#include "corvane/app.hpp"

namespace corvane::detect::always_on {

// Dictation holds the microphone (`held`) or lets it go again.
void dictation_hold(App& app, bool held);

// Closes the open conversation within `limit`; true when that happened or
// nothing was listening. A second call does not wait again.
bool shutdown(App& app, std::chrono::milliseconds limit);

}  // namespace corvane::detect::always_on
