// The computer's and the user's names, as the system gives them: the computer
// name becomes the device name of a first run, the full name voice
// enrolment's default owner name, the first name the profile name. (The
// module keeps the name it has on the program's first platform; on Linux the
// computer name comes from `hostnamectl --pretty`, the counterpart of macOS's
// scutil, with the host name as the fallback.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::sys_macos {

// The pretty computer name; else the host name without its ".local"
// endings; none when both give nothing.
std::optional<std::string> computer_name();
// The full-name field of the user's password entry up to its first comma,
// trimmed; empty when unknown.
std::string full_user_name();
// The first word of the full name; else `USER` as it is; else empty.
std::string first_name();

// The steps above on given inputs, for the callers' tests.
namespace detail {
// Output of the name tool, when it ran and exited with status 0.
std::optional<std::string> name_from_tool(std::optional<std::string_view> output);
// A host-name buffer: bytes up to the first NUL.
std::optional<std::string> name_from_host(std::string_view buffer);
std::string full_name_from_gecos(std::optional<std::string_view> gecos);
std::string first_name_from(std::string_view full_name, std::optional<std::string_view> user_env);
}  // namespace detail

}  // namespace corvane::sys_macos
