#include "pipeline/speakers/attribution.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "pipeline/speakers/echoes.hpp"
#include "pipeline/speakers/fold.hpp"
#include "pipeline/speakers/plans.hpp"
#include "pipeline/speakers/stage.hpp"
#include "qarn_core/pipeline/blocking.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_engine_proto/client.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using qarn_engine_proto::DiarTurn;

// The first plan of a cluster, kept for its talk and embedding spans: a
// cluster that absorbed others is still judged by its own clean talk.
struct FirstPlan {
  std::uint64_t talk_ms = 0;
  std::vector<Span> embed_spans;
};

// What the first pass keeps of one track for the second.
struct TrackState {
  repo::TrackKind kind = repo::TrackKind::Mic;
  std::vector<DiarTurn> folded_turns;
  std::set<std::uint32_t> removed;  // the folding's echoes and dropped clusters
  std::set<std::uint32_t> echoes;   // the folding's echoes
  fold::EmbeddingMap embeddings;    // of the clusters with a full track's worth of talk
  std::map<std::uint32_t, FirstPlan> first_plans;
};

struct RunState {
  std::optional<std::vector<Span>> system_talk;
  std::optional<std::string> space;
  std::uint64_t folded = 0;
  std::vector<TrackState> tracks;
};

bool usable(const std::vector<float>& embedding) {
  return !embedding.empty() && std::all_of(embedding.begin(), embedding.end(), [](float v) { return std::isfinite(v); });
}

// Asks for the voices of the track's clusters that talk long enough, one
// request at a time.
Awaitable<Result<fold::EmbeddingMap>> embed_clusters(qarn_engine_proto::Engine& engine, const std::string& path,
                                                     const PlanList& plans, const std::vector<std::uint32_t>& bleed,
                                                     RunState& run) {
  fold::EmbeddingMap embeddings;
  const bool long_talk = std::any_of(plans.begin(), plans.end(),
                                     [](const auto& entry) { return entry.second.talk_ms >= kEmbedTrackMs; });
  if (!long_talk) co_return embeddings;
  for (const auto& [id, plan] : plans) {
    if (plan.talk_ms < kEmbedFloorMs || plan.embed_spans.empty()) continue;
    if (std::find(bleed.begin(), bleed.end(), id) != bleed.end()) continue;
    qarn_engine_proto::EmbedReq request{path, plan.embed_spans};
    auto answer = co_await engine.embed(std::move(request));
    if (!answer) co_return fail(Error(std::move(answer).error()));
    if (!usable(answer->embedding)) co_return fail(Error::invalid(std::string(kBadEmbedding)));
    if (!run.space) {
      run.space = answer->space;
    } else if (*run.space != answer->space) {
      co_return fail(Error::invalid(std::string(kTwoSpaces)));
    }
    embeddings.emplace(id, std::move(answer->embedding));
  }
  co_return embeddings;
}

Awaitable<Result<TrackState>> first_pass(qarn_engine_proto::Engine& engine, const TrackInput& input, RunState& run) {
  const std::string path = input.path.string();
  if (!is_valid_utf8(path)) co_return fail(Error::invalid(fmt::format("path is not UTF-8: {}", path)));
  const auto& turns = input.diarization.turns;
  const PlanList plans = plan_track_ids(input.kind, turns);
  fold::TalkMap talk;
  for (const auto& [id, plan] : plans) talk[id] = plan.talk_ms;
  std::vector<std::uint32_t> bleed;
  if (input.kind == repo::TrackKind::Mic && run.system_talk) bleed = fold::bleed_echo(turns, talk, *run.system_talk);

  auto embedded = co_await embed_clusters(engine, path, plans, bleed, run);
  if (!embedded) co_return fail(std::move(embedded).error());
  fold::Folded folding = fold::fold_short(turns, talk, bleed, *embedded);
  run.folded += folding.folded;

  TrackState track;
  track.kind = input.kind;
  track.folded_turns = std::move(folding.turns);
  track.removed.insert(folding.echoes.begin(), folding.echoes.end());
  track.removed.insert(folding.dropped.begin(), folding.dropped.end());
  track.echoes.insert(folding.echoes.begin(), folding.echoes.end());
  for (auto& [id, embedding] : *embedded) {
    // Shorter clusters' voices only served the folding.
    if (talk[id] >= fold::kMajorTalkMs) track.embeddings.emplace(id, std::move(embedding));
  }
  for (const auto& [id, plan] : plans) track.first_plans.emplace(id, FirstPlan{plan.talk_ms, plan.embed_spans});
  co_return track;
}

// The plans of the folded track, with majors of one voice joined.
PlanList settled_plans(const TrackState& track, bool lenient, RunState& run) {
  PlanList plans = plan_track_ids(track.kind, track.folded_turns);
  std::vector<fold::Major> majors;
  for (const auto& [id, plan] : plans) {
    auto embedding = track.embeddings.find(id);
    if (embedding == track.embeddings.end()) continue;
    auto first = track.first_plans.find(id);
    const auto talk = first != track.first_plans.end() ? first->second.talk_ms : plan.talk_ms;
    majors.push_back(fold::Major{embedding->second, talk, id});
  }
  const fold::Settled settled = fold::settle(majors, lenient);
  run.folded += settled.join.size();
  if (settled.join.empty()) return plans;
  return plan_track_ids(track.kind, fold::apply_join(track.folded_turns, settled));
}

void second_pass(const TrackState& track, bool lenient, RunState& run, std::vector<Clustered>& clusters,
                 std::vector<SpeakerPlan>& echo_plans) {
  for (auto& [id, plan] : settled_plans(track, lenient, run)) {
    if (track.removed.contains(id)) {
      ++run.folded;
      if (track.echoes.contains(id) && run.system_talk && !plan.spans.empty()) {
        echo_plans.push_back(SpeakerPlan{plan.key, plan.spans, {}, 0, plan.kind});
      }
      continue;
    }
    Clustered cluster{std::move(plan), {}};
    if (auto first = track.first_plans.find(id); first != track.first_plans.end()) {
      cluster.plan.embed_spans = first->second.embed_spans;
      cluster.plan.talk_ms = first->second.talk_ms;
    }
    if (auto embedding = track.embeddings.find(id); embedding != track.embeddings.end()) {
      cluster.embedding = embedding->second;
    }
    clusters.push_back(std::move(cluster));
  }
}

}  // namespace

Awaitable<Result<Outcome>> attribute(std::shared_ptr<Db> db, std::filesystem::path data_dir, EnginePtr engine,
                                     std::string meeting_id, std::vector<TrackInput> inputs) {
  std::stable_sort(inputs.begin(), inputs.end(), [](const TrackInput& a, const TrackInput& b) { return a.kind < b.kind; });
  RunState run;
  auto system = std::find_if(inputs.begin(), inputs.end(),
                             [](const TrackInput& input) { return input.kind == repo::TrackKind::System; });
  if (system != inputs.end()) run.system_talk = fold::talk_spans(system->diarization.turns);

  StageInput staged;
  staged.meeting_id = std::move(meeting_id);
  for (const auto& input : inputs) {
    staged.track_kinds.push_back(input.kind);
    auto track = co_await first_pass(*engine, input, run);
    if (!track) co_return fail(std::move(track).error());
    run.tracks.push_back(std::move(*track));
  }
  const bool system_present = system != inputs.end();
  std::vector<Clustered> clusters;
  for (const auto& track : run.tracks) {
    const bool lenient = track.kind == repo::TrackKind::Mic && system_present;
    second_pass(track, lenient, run, clusters, staged.echo_plans);
  }
  auto split = echo_gate(std::move(clusters));
  staged.clusters = std::move(split.kept);
  staged.echoes = std::move(split.echoes);
  staged.space = std::move(run.space);
  staged.folded = run.folded;

  // Nothing is written before this point; the commit is all or nothing.
  auto work = [db = std::move(db), data_dir = std::move(data_dir), staged = std::move(staged)]() mutable {
    return commit(*db, data_dir, std::move(staged));
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace qarn_core::pipeline::speakers
