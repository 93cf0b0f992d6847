// An in-process engine that passes every call but release on to a child
// engine process which the test starts inside the run: the child is bound to
// the executor of the run that uses it, so it cannot exist before the run.
#pragma once

#include <memory>
#include <string>

#include "qarn_engine_proto/client.hpp"
#include "stub_engine.hpp"

namespace qarn_core::pipeline::testing_support {

inline std::shared_ptr<qarn_test::StubEngine> forwarding_to(
    const std::shared_ptr<qarn_engine_proto::ProcessEngine>& child) {
  namespace proto = qarn_engine_proto;
  auto engine = std::make_shared<qarn_test::StubEngine>();
  engine->on_hello([&child] { return child->hello(); });
  engine->on_transcribe([&child](proto::TranscribeReq req, proto::ProgressFn progress) {
    return child->transcribe(std::move(req), std::move(progress));
  });
  engine->on_diarize([&child](proto::DiarizeReq req, proto::ProgressFn progress) {
    return child->diarize(std::move(req), std::move(progress));
  });
  engine->on_embed([&child](proto::EmbedReq req) { return child->embed(std::move(req)); });
  engine->on_vad([&child](proto::VadReq req) { return child->vad(std::move(req)); });
  engine->on_prepare([&child](proto::ProgressFn progress) { return child->prepare(std::move(progress)); });
  engine->on_fetch([&child](std::string model_id) { return child->fetch(std::move(model_id)); });
  return engine;
}

}  // namespace qarn_core::pipeline::testing_support
