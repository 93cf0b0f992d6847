#include "corvane/detect/login.hpp"

namespace corvane::detect::login {

void sync(bool) {}

}  // namespace corvane::detect::login
