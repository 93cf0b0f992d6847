// Whole recorded meetings through the pipeline and the fake engine program,
// which answers diarization and voices from the speaker sidecar beside each
// track (speaker_sidecar.hpp), so meetings with known speakers run through the
// real programs without speech models; the real engine program runs the same
// way with its own command. Each `process` starts its own engine child inside
// the run, since the child is bound to the run's executor.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/this_coro.hpp>

#include "forwarding_engine.hpp"
#include "pipeline/job_env.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "test_paths.hpp"

namespace qarn_core::pipeline::testing_support {

class QuietEvents final : public PipelineEvents {
 public:
  void progress(std::string_view, std::string_view, float) override {}
  void updated(std::string_view) override {}
  void finished(std::string_view) override {}
};

class EngineRoad {
 public:
  // `data_dir` holds the library and the meetings' folders.
  EngineRoad(Db db, const std::filesystem::path& data_dir,
             qarn_engine_proto::EngineCommand command = fake_engine_command())
      : command_(std::move(command)),
        pipeline_(std::make_shared<Pipeline>(
            Pipeline(std::move(db), EngineSet{forwarding_to(child_), nullptr},
                     std::make_shared<const lexicon::Lexicon>(), std::make_shared<QuietEvents>())
                .with_data_dir(data_dir)
                .with_engine_choice(settings::EngineChoice::Onnx))) {}
  // The pipeline's engine forwards to `child_` by reference.
  EngineRoad(const EngineRoad&) = delete;
  EngineRoad& operator=(const EngineRoad&) = delete;

  const Db& db() const { return *env_of(*pipeline_)->db; }

  // Processes the meeting to its end with a fresh engine child.
  Result<void> process(const std::string& id) {
    auto whole = [this, id]() -> Awaitable<Result<void>> {
      auto executor = co_await boost::asio::this_coro::executor;
      auto spawned = qarn_engine_proto::ProcessEngine::spawn(executor, command_);
      if (!spawned) co_return fail(Error(std::move(spawned).error()));
      child_ = std::move(*spawned);
      auto processing = pipeline_->process(id);
      auto ran = co_await std::move(processing);
      auto stopping = child_->shutdown();
      (void)co_await std::move(stopping);
      child_.reset();
      if (!ran) co_return fail(std::move(ran).error());
      co_return Result<void>{};
    };
    auto running = whole();
    return block_on(std::move(running));
  }

  static qarn_engine_proto::EngineCommand fake_engine_command() {
    using namespace std::chrono_literals;
    qarn_engine_proto::EngineCommand command;
    command.program = qarn_test::from_test_program(QARN_FAKE_ENGINE);
    command.base_timeout = 30s;
    command.model_timeout = 30s;
    command.max_line_bytes = 16 << 20;
    return command;
  }

 private:
  qarn_engine_proto::EngineCommand command_;
  std::shared_ptr<qarn_engine_proto::ProcessEngine> child_;
  std::shared_ptr<Pipeline> pipeline_;
};

}  // namespace qarn_core::pipeline::testing_support
