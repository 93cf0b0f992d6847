#include "corvane_engine/engine.hpp"

#include <fmt/core.h>

#include "corvane_engine/models/install.hpp"

namespace corvane_engine {

using namespace qarn_engine_proto;

std::vector<std::string> ops(bool dictation) {
  if (dictation) return {"hello", "transcribe", "prepare", "vad", "fetch"};
  return {"hello", "transcribe", "prepare", "diarize", "embed", "vad", "fetch"};
}

namespace {

Outcome<EventKind> fetch_model(const Args& args, const FetchReq& req) {
  if (!args.models_dir) return failed("no --models-dir was given");
  auto manifest = QARN_TRY(models::manifest());
  QARN_CHECK(models::ensure_from(manifest, req.model_id, *args.models_dir,
                                 [](const std::string& url, models::ByteSink& sink) {
                                   return models::download(url, sink);
                                 }));
  return FetchResult{req.model_id};
}

}  // namespace

Outcome<EventKind> Engine::handle(EventWriter&, std::uint64_t, const Op& op) {
  if (std::holds_alternative<HelloReq>(op))
    return HelloResult{kEngineName, kEngineVersion, kEngineDevice, ops(args_.dictation)};
  if (const auto* fetch = std::get_if<FetchReq>(&op)) return fetch_model(args_, *fetch);
  return failed(fmt::format("{} is not available in this build yet", op_name(op)));
}

}  // namespace corvane_engine
