// The engine process's one state record: the command-line values and the
// model slots, each filled at most once on the first request that needs it
// and kept until the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane_engine/args.hpp"
#include "corvane_engine/event_writer.hpp"
#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine {

inline constexpr const char* kEngineName = "onnx";
inline constexpr const char* kEngineVersion = "0.6.2";
inline constexpr const char* kEngineDevice = "cpu";

// The operation names "hello" lists, in the engine's order.
std::vector<std::string> ops(bool dictation);

class Engine {
 public:
  explicit Engine(Args args) : args_(std::move(args)) {}

  // Runs one request other than "shutdown"; may write progress events for
  // `id` through `out` before it returns the final event's kind.
  Outcome<qarn_engine_proto::EventKind> handle(EventWriter& out, std::uint64_t id,
                                               const qarn_engine_proto::Op& op);

  const Args& args() const { return args_; }

 private:
  Args args_;
};

}  // namespace corvane_engine
