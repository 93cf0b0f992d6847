#include "pipeline/speakers/echoes.hpp"

#include <set>

#include "pipeline/speakers/plans.hpp"
#include "qarn_identity/similarity.hpp"

namespace qarn_core::pipeline::speakers {

merge::SystemCopies system_copies(const std::vector<repo::WordRow>& rows) {
  std::vector<repo::WordRow> system;
  for (const auto& row : rows)
    if (row.track_kind == repo::TrackKind::System) system.push_back(row);
  return merge::SystemCopies(system);
}

EchoSplit echo_gate(std::vector<Clustered> clusters) {
  std::vector<const Clustered*> references;
  for (const auto& c : clusters)
    if (c.plan.kind == repo::TrackKind::System && !c.embedding.empty()) references.push_back(&c);

  std::set<std::string> echo_keys;
  for (const auto& c : clusters) {
    if (c.plan.kind != repo::TrackKind::Mic || c.embedding.empty()) continue;
    for (const auto* ref : references) {
      // Written so that a NaN never qualifies.
      if (!(qarn_identity::cosine(c.embedding, ref->embedding) >= kEchoSimilarity)) continue;
      if (shared_ms(c.plan.spans, ref->plan.spans) >= kEchoSharedMs) {
        echo_keys.insert(c.plan.key);
        break;
      }
    }
  }

  EchoSplit out;
  for (auto& c : clusters) (echo_keys.contains(c.plan.key) ? out.echoes : out.kept).push_back(std::move(c));
  return out;
}

}  // namespace qarn_core::pipeline::speakers
