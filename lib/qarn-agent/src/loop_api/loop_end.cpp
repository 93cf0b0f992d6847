#include "qarn_agent/loop_api/loop_end.hpp"

#include <fmt/format.h>

namespace qarn_agent::loop_api {
namespace {

template <class... Fs>
struct EndVisitor : Fs... {
  using Fs::operator()...;
};

using EndLine = std::optional<std::string>;

EndLine stop_line(const StopReason& reason) {
  return std::visit(
      EndVisitor{
          [](const EndTurn&) -> EndLine { return std::nullopt; },  // a finished turn, not a stop
          [](const ToolUse&) -> EndLine {
            return "The model said it wanted a tool but named none, so the run stopped.";
          },
          [](const MaxTokens&) -> EndLine {
            return "The model reached its output limit before it finished, so the run stopped.";
          },
          [](const OtherStop& other) -> EndLine {
            if (other.word.empty()) return "The model stopped without saying why, so the run stopped.";
            return fmt::format("The model stopped early ({}), so the run stopped.", other.word);
          },
      },
      reason);
}

}  // namespace

RunStatus end_status(const LoopEnd& end) {
  return std::visit(EndVisitor{
                        [](const loop_end::Finished&) { return RunStatus::Ok; },
                        [](const loop_end::Cancelled&) { return RunStatus::Cancelled; },
                        [](const loop_end::TimedOut&) { return RunStatus::TimedOut; },
                        [](const auto&) { return RunStatus::Failed; },
                    },
                    end);
}

EndLine end_line(const LoopEnd& end, std::uint64_t max_turns) {
  return std::visit(EndVisitor{
                        [](const loop_end::Stopped& stopped) { return stop_line(stopped.reason); },
                        [&](const loop_end::OutOfTurns&) -> EndLine {
                          return fmt::format("Stopped after {} turns.", max_turns);
                        },
                        [](const loop_end::Failed& failed) -> EndLine {
                          return fmt::format("The model request failed: {}", failed.error.message());
                        },
                        [](const auto&) -> EndLine { return std::nullopt; },
                    },
                    end);
}

}  // namespace qarn_agent::loop_api
