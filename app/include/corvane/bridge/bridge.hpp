// The program's side of the front-end command bridge: the one dispatcher the
// windowing layer hands every request to. The page calls a command by name
// with one JSON object of arguments and gets one answer: a JSON value, or one
// user-facing sentence as a JSON string.
//
// Immediate commands run inside the dispatch call on the delivering thread
// and must return quickly; asynchronous ones run as tasks on the run time,
// their blocking work on the blocking pool (`blocking.hpp`).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands {

inline constexpr std::string_view kTarget = "corvane::commands";
inline constexpr std::string_view kSomethingWentWrong = "Something went wrong in the app. Try again.";
// The answer of a command whose part of the app is not in this build yet.
inline constexpr std::string_view kNotAvailable = "This part of the app is not available yet.";

// A command's result: its value as JSON text, or its error sentence.
using Reply = qarn_support::Result<std::string, std::string>;

// The answer sent to the page: `json` is the value, or the error sentence as
// a JSON string.
struct Answer {
  bool ok = false;
  std::string json;
};
using Resolver = std::function<void(Answer)>;

// One request as a command body sees it: the application, the managed
// states and the arguments, read under their camel-case keys. Every argument
// reader fails with a text that names the command and the key; a state that
// is not there is told as a person reads it (backend_start.hpp).
class Call {
 public:
  Call(App& app, std::string_view command, std::string_view args_json);

  App& app() const { return *app_; }
  std::string_view command() const { return command_; }

  template <class T>
  qarn_support::Result<std::shared_ptr<T>, std::string> state() const {
    if (auto found = app_->states().get<T>()) return found;
    return std::unexpected(state_missing());
  }

  qarn_support::Result<std::string, std::string> string_arg(std::string_view key) const;
  qarn_support::Result<bool, std::string> bool_arg(std::string_view key) const;
  qarn_support::Result<std::int64_t, std::string> int_arg(std::string_view key) const;
  // A whole number of the unsigned 64-bit range.
  qarn_support::Result<std::uint64_t, std::string> uint_arg(std::string_view key) const;
  // A JSON array of strings (ids, tags), in its order.
  qarn_support::Result<std::vector<std::string>, std::string> strings_arg(std::string_view key) const;
  // Any JSON value under the key, as JSON text; a missing key is an error.
  qarn_support::Result<std::string, std::string> json_arg(std::string_view key) const;

  // Optional arguments: a missing key or JSON null is none; a value of
  // another type still refuses the call.
  qarn_support::Result<std::optional<std::string>, std::string> optional_string_arg(std::string_view key) const;
  qarn_support::Result<std::optional<bool>, std::string> optional_bool_arg(std::string_view key) const;
  qarn_support::Result<std::optional<std::int64_t>, std::string> optional_int_arg(std::string_view key) const;
  // Any JSON number, whole or a fraction.
  qarn_support::Result<std::optional<double>, std::string> optional_number_arg(std::string_view key) const;
  qarn_support::Result<std::optional<std::vector<std::string>>, std::string> optional_strings_arg(
      std::string_view key) const;

  // An optional record argument: an object or an array, read by
  // `T::read(json_text)`, which gives the record or why it does not fit. A
  // record with a key given twice is refused here, since the parser itself
  // would keep only the last of the two.
  template <class T>
  qarn_support::Result<std::optional<T>, std::string> optional_record_arg(std::string_view key) const {
    auto text = record_text(key);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::optional<T>();
    auto record = T::read(**text);
    if (!record) return std::unexpected(refusal(key, record.error()));
    return std::optional<T>(std::move(*record));
  }

  // A required record argument, read as above; a missing key or null is
  // refused too.
  template <class T>
  qarn_support::Result<T, std::string> record_arg(std::string_view key) const {
    auto record = optional_record_arg<T>(key);
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) return std::unexpected(absent(key, "a record"));
    return std::move(**record);
  }

  struct Args;

 private:
  std::string state_missing() const;
  // The framework's refusal of a required argument that is missing or null.
  std::string absent(std::string_view key, std::string_view kind) const;
  // The framework's refusal of an argument, naming the command and the key.
  std::string refusal(std::string_view key, std::string_view why) const;
  qarn_support::Result<std::optional<std::string>, std::string> record_text(std::string_view key) const;

  App* app_;
  std::string command_;
  std::shared_ptr<const Args> args_;
};

enum class Mode { Immediate, Async };

using ImmediateBody = std::function<Reply(Call&)>;
using AsyncBody = std::function<qarn_core::Awaitable<Reply>(Call)>;

struct Command {
  std::string_view name;
  Mode mode = Mode::Async;
  ImmediateBody immediate;  // set for Mode::Immediate
  AsyncBody async;          // set for Mode::Async
};

// A command that answers `kNotAvailable` in its own mode.
Command not_available(std::string_view name, Mode mode);

// JSON text of a value: `null`, or a string.
std::string json_null();
std::string json_string(std::string_view text);

class Dispatcher {
 public:
  explicit Dispatcher(std::vector<Command> table);

  // Runs the named command and answers through `resolve` exactly once, now
  // (immediate) or later from the run time (asynchronous). An unknown name
  // (matched byte for byte, no prefixes) returns false and answers nothing.
  bool dispatch(App& app, std::string_view name, std::string_view args_json, Resolver resolve) const;

  std::size_t size() const { return table_.size(); }
  const Command* find(std::string_view name) const;

 private:
  std::vector<Command> table_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace corvane::commands
