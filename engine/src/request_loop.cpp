#include "corvane_engine/request_loop.hpp"

#include <fmt/core.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "corvane_engine/line_reader.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane_engine {

using namespace qarn_engine_proto;

namespace {

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

void log_line(const std::string& text) { std::fprintf(stderr, "corvane-engine: %s\n", text.c_str()); }

}  // namespace

int serve(Engine& engine, std::istream& in, EventWriter& out) {
  std::string line;
  for (LineRead read; (read = read_line(in, line, kMaxLineBytes)) != LineRead::End;) {
    if (read == LineRead::TooLong) {
      const std::string why = fmt::format("request line longer than {} bytes", kMaxLineBytes);
      log_line("bad request: " + why);
      if (auto id = leading_request_id(line)) emit(out, *id, ErrorEvent{"bad request: " + why});
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is not UTF-8 is garbage from a broken peer: end with a
    // failure status so it is not mistaken for a normal end of input.
    if (!qarn_support::is_valid_utf8(line)) {
      log_line("input is not valid UTF-8");
      return 1;
    }
    if (blank(line)) continue;

    auto request = decode_request(line);
    if (!request) {
      log_line("bad request: " + request.error());
      if (auto id = salvage_request_id(line)) emit(out, *id, ErrorEvent{"bad request: " + request.error()});
      continue;
    }
    if (std::holds_alternative<ShutdownReq>(request->op)) break;

    EventKind final_event;
    try {
      auto outcome = engine.handle(out, request->id, request->op);
      if (outcome) final_event = std::move(*outcome);
      else final_event = ErrorEvent{outcome.error().chain()};
    } catch (const std::exception& e) {
      log_line(fmt::format("panic while serving request {}: {}", request->id, e.what()));
      final_event = ErrorEvent{fmt::format("engine panicked: {}", e.what())};
    } catch (...) {
      log_line(fmt::format("panic while serving request {}", request->id));
      final_event = ErrorEvent{"engine panicked: unknown panic"};
    }
    emit(out, request->id, std::move(final_event));
  }
  out.flush();
  return 0;
}

int run_program(int argc, char** argv) {
  // A lost reader of the events must end the program with status 0 at its
  // next event, not kill it: whoever started it may have left SIGPIPE at
  // its default.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto args = parse_args(arguments);
  if (!args) {
    log_line(args.error().chain());
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  auto events_fd = take_stdout_for_events();
  if (!events_fd) {
    log_line("cannot set up stdout: " + events_fd.error().message);
    return 1;
  }
  EventWriter out(*events_fd);
  int status = 0;
  {
    Engine engine(std::move(*args));
    status = serve(engine, std::cin, out);
  }  // models are released before the output closes
  out.flush();
  return status;
}

}  // namespace corvane_engine
