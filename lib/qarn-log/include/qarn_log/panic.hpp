// Unexpected failures: an exception that escapes the body of a named thread or
// a pool task, or one that reaches std::terminate anywhere. Such a failure is
// a "panic": the process-wide panic hook is told, and only the thread or task
// it happened in ends. The standard hook prints the report to standard error;
// the program's logger puts its own hook in front to write a log line first.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace qarn_log {

struct PanicInfo {
  std::string thread;    // name of the thread or task, "<unnamed>" when it has none
  std::string location;  // where it was caught: the thread or task body
  std::string message;   // what the exception said
};

using PanicHook = std::function<void(const PanicInfo&)>;

// The failure's standard description: "panicked at {location}: {message}".
std::string describe(const PanicInfo& info);

// Replaces the process-wide hook and returns the one that was in place (the
// standard report the first time). Installing a hook also routes exceptions
// that reach std::terminate through it before the process aborts.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Tells the current hook about a failure on the calling thread.
void report_panic(std::string_view location, std::string_view message);

// The name given to the calling thread by `spawn_named` or `catch_panic`.
const std::string& current_thread_name();

// The message of the exception being handled, for a catch (...) block.
std::string current_exception_message();

// Runs `body`; an exception escaping it is reported as a panic at `name` and
// swallowed. Returns false when the body panicked. For pool tasks and thread
// bodies: nothing escapes, and only this body ends.
template <class F>
bool catch_panic(std::string_view name, F&& body) {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    report_panic(name, current_exception_message());
    return false;
  }
}

// The completion handler for a coroutine nobody waits for: an exception
// that escaped it is reported as a panic at `task` (text that outlives the
// coroutine) and ends only it.
inline auto report_escaped(std::string_view task) {
  return [task](const std::exception_ptr& escaped) {
    if (escaped) catch_panic(task, [&] { std::rethrow_exception(escaped); });
  };
}

// Starts a thread carrying `name` (also as its system name, cut to the 15
// characters Linux allows), with its body guarded by `catch_panic`.
std::thread spawn_named(std::string name, std::function<void()> body);

}  // namespace qarn_log
