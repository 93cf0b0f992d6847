// The one way 32-bit floats are written where other programs read them (the
// engine protocol, the app's events): the shortest decimal text that reads
// back as the same float, "0.1" rather than 0.10000000149011612, with a bare
// exponent ("1e-6", not "1e-06").
#pragma once

#include <string>

namespace qarn_support {

// The JSON number text of `value`; "null" when it is not finite.
std::string shortest_float_json(float value);

}  // namespace qarn_support
