// The program's side of the front-end command bridge: the one dispatcher the windowing layer hands every request to.
#include "corvane/bridge/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "bridge/json_dump.hpp"
#include "corvane/shell/runtime.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::commands {

using nlohmann::json;

namespace {

Answer answer_of(const Reply& reply) {
  if (reply) return Answer{.ok = true, .json = *reply};
  return Answer{.ok = false, .json = json_string(reply.error())};
}

// The body and its call live in this frame until the body's task ends.
qarn_core::Awaitable<Reply> run_body(AsyncBody body, Call call) { co_return co_await body(call); }

}  // namespace

std::string json_null() { return "null"; }

std::string json_string(std::string_view text) { return dump_replacing(json(std::string(text))); }

Command not_available(std::string_view name, Mode mode) {
  Command command{.name = name, .mode = mode};
  if (mode == Mode::Immediate) {
    command.immediate = [](Call&) -> Reply { return std::unexpected(std::string(kNotAvailable)); };
  } else {
    command.async = [](Call) -> qarn_core::Awaitable<Reply> { co_return std::unexpected(std::string(kNotAvailable)); };
  }
  return command;
}

Dispatcher::Dispatcher(std::vector<Command> table) : table_(std::move(table)) {
  for (std::size_t i = 0; i < table_.size(); ++i) index_.emplace(table_[i].name, i);
}

const Command* Dispatcher::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &table_[it->second];
}

bool Dispatcher::dispatch(App& app, std::string_view name, std::string_view args_json, Resolver resolve) const {
  const Command* command = find(name);
  if (command == nullptr) return false;

  if (command->mode == Mode::Immediate) {
    Reply reply = std::unexpected(std::string(kSomethingWentWrong));
    qarn_log::catch_panic(command->name, [&] {
      Call call(app, command->name, args_json);
      reply = command->immediate(call);
    });
    resolve(answer_of(reply));
    return true;
  }

  // The body runs as a task; whatever it ends with, the request is answered
  // once, and an exception that escaped it ends only this task.
  std::string_view command_name = command->name;
  boost::asio::co_spawn(
      runtime::context(), run_body(command->async, Call(app, command_name, args_json)),
      [resolve = std::move(resolve), command_name](std::exception_ptr failure, Reply reply) {
        if (failure) {
          std::string message;
          try {
            std::rethrow_exception(failure);
          } catch (...) {
            message = qarn_log::current_exception_message();
          }
          qarn_log::report_panic(command_name, message);
          reply = std::unexpected(std::string(kSomethingWentWrong));
        }
        resolve(answer_of(reply));
      });
  return true;
}

}  // namespace corvane::commands
