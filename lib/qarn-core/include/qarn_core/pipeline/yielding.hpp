// The engine wrapper every engine operation of a pipeline job goes through.
// Bound to a background job, it turns each speech operation into a point
// where the job may give way to a foreground job; unbound (foreground work)
// it only forwards. It never downloads models.
#pragma once

#include <memory>

#include "qarn_core/pipeline/priority.hpp"
#include "qarn_engine_proto/client.hpp"

namespace qarn_core::pipeline::priority {

inline constexpr std::string_view kNoFetchText = "this engine does not fetch models";

class Yielding final : public qarn_engine_proto::Engine {
 public:
  Yielding(std::shared_ptr<qarn_engine_proto::Engine> inner, BackgroundPtr background)
      : inner_(std::move(inner)), background_(std::move(background)) {}

  const std::shared_ptr<qarn_engine_proto::Engine>& inner() const { return inner_; }

  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<qarn_engine_proto::HelloResult>> hello() override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<qarn_engine_proto::TranscribeResult>> transcribe(
      qarn_engine_proto::TranscribeReq req, qarn_engine_proto::ProgressFn progress) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<qarn_engine_proto::DiarizeResult>> diarize(
      qarn_engine_proto::DiarizeReq req, qarn_engine_proto::ProgressFn progress) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<qarn_engine_proto::EmbedResult>> embed(
      qarn_engine_proto::EmbedReq req) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<qarn_engine_proto::VadResult>> vad(
      qarn_engine_proto::VadReq req) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<void>> prepare(qarn_engine_proto::ProgressFn progress) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<void>> fetch(std::string model_id) override;
  qarn_engine_proto::Awaitable<qarn_engine_proto::Result<void>> release() override;

 private:
  std::shared_ptr<qarn_engine_proto::Engine> inner_;
  BackgroundPtr background_;
};

}  // namespace qarn_core::pipeline::priority
