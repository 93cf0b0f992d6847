#include "qarn_core/pipeline/speakers.hpp"

#include <mutex>

#include "pipeline/speakers/attribution.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

std::mutex& attribution_mutex() {
  static std::mutex mutex;
  return mutex;
}

Attribution& installed() {
  static Attribution attribution;
  return attribution;
}

}  // namespace

void set_attribution(Attribution attribution) {
  std::lock_guard lock(attribution_mutex());
  installed() = std::move(attribution);
}

Awaitable<Result<Outcome>> run(std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine,
                               std::string meeting_id, std::vector<TrackInput> inputs) {
  Attribution attribution;
  {
    std::lock_guard lock(attribution_mutex());
    attribution = installed();
  }
  if (!attribution) attribution = attribute;
  co_return co_await attribution(std::move(db), std::move(data_dir), std::move(engine), std::move(meeting_id),
                                 std::move(inputs));
}

}  // namespace qarn_core::pipeline::speakers
