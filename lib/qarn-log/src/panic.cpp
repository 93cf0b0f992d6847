#include "qarn_log/panic.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>

namespace qarn_log {
namespace {

thread_local std::string t_thread_name;

void standard_report(const PanicInfo& info) {
  std::string report = fmt::format("thread '{}' {}\n", info.thread, describe(info));
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& hook_slot() {
  static PanicHook hook = standard_report;
  return hook;
}

std::terminate_handler g_previous_terminate = nullptr;

// An exception nobody caught still leaves its report (and log line) before
// the process aborts as it would have anyway.
[[noreturn]] void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (std::current_exception()) message = current_exception_message();
  report_panic("std::terminate", message);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void route_terminate_once() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

}  // namespace

std::string describe(const PanicInfo& info) { return fmt::format("panicked at {}: {}", info.location, info.message); }

PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex());
  return std::exchange(hook_slot(), standard_report);
}

void set_panic_hook(PanicHook hook) {
  route_terminate_once();
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void report_panic(std::string_view location, std::string_view message) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  PanicInfo info{current_thread_name().empty() ? "<unnamed>" : current_thread_name(), std::string(location),
                 std::string(message)};
  if (hook) hook(info);
}

const std::string& current_thread_name() { return t_thread_name; }

std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    int status = 0;
    char* type = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = fmt::format("{}: {}", status == 0 && type ? type : typeid(e).name(), e.what());
    std::free(type);
    return text;
  } catch (...) {
    return "unknown exception";
  }
}

std::thread spawn_named(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    t_thread_name = name;
    std::string system_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), system_name.c_str());
    catch_panic(name, body);
  });
}

}  // namespace qarn_log
