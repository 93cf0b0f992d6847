#include "qarn_core/pipeline/yielding.hpp"

namespace qarn_core::pipeline::priority {

namespace proto = qarn_engine_proto;

// Each operation makes the inner engine's operation first and then awaits it,
// so the inner engine sees exactly the calls made here, in the same order.

proto::Awaitable<proto::Result<proto::HelloResult>> Yielding::hello() { return inner_->hello(); }

proto::Awaitable<proto::Result<proto::TranscribeResult>> Yielding::transcribe(proto::TranscribeReq req,
                                                                              proto::ProgressFn progress) {
  return yield_point(background_, inner_->transcribe(std::move(req), std::move(progress)));
}

proto::Awaitable<proto::Result<proto::DiarizeResult>> Yielding::diarize(proto::DiarizeReq req,
                                                                        proto::ProgressFn progress) {
  return yield_point(background_, inner_->diarize(std::move(req), std::move(progress)));
}

proto::Awaitable<proto::Result<proto::EmbedResult>> Yielding::embed(proto::EmbedReq req) {
  return yield_point(background_, inner_->embed(std::move(req)));
}

proto::Awaitable<proto::Result<proto::VadResult>> Yielding::vad(proto::VadReq req) {
  return yield_point(background_, inner_->vad(std::move(req)));
}

proto::Awaitable<proto::Result<void>> Yielding::prepare(proto::ProgressFn progress) {
  return yield_point(background_, inner_->prepare(std::move(progress)));
}

proto::Awaitable<proto::Result<void>> Yielding::fetch(std::string) {
  co_return std::unexpected(proto::Error::engine(std::string(kNoFetchText)));
}

proto::Awaitable<proto::Result<void>> Yielding::release() { return inner_->release(); }

}  // namespace qarn_core::pipeline::priority
