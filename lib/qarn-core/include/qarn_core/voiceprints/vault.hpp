// The voice vault: the only code that reads or writes voice embeddings in the
// library database. Voices are biometric data, so every embedding is sealed
// under the device's "voiceprints" key and bound to its row: a gallery sample
// to its id, a cached cluster embedding to its meeting and speaker key. A row
// that is altered, copied elsewhere or read with another key does not open.
//
// Speaker attribution reads the gallery, stores samples and caches each
// diarized speaker's centroid; naming and voice enrolment store confirmed
// samples. Every operation runs on the caller's connection inside the
// caller's transaction and opens none of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_identity/assign/sample_decision.hpp"
#include "qarn_identity/channel.hpp"
#include "qarn_identity/gallery.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_core::voiceprints {

using qarn_identity::Channel;
using qarn_identity::IdentityRef;
using qarn_identity::OwnerRef;
using qarn_identity::SampleSource;
using qarn_identity::assign::NewSampleSpec;
using qarn_identity::gallery::GallerySample;

// One sample to insert into the gallery.
struct NewSample {
  std::vector<float> embedding;
  std::string meeting_id;
  std::string cluster_key;
  std::string space;  // the model that made the embedding; spaces never mix
  OwnerRef owner;
  std::uint64_t speech_ms = 0;
  std::int64_t created_at = 0;
  float weight = 0;
  SampleSource source = SampleSource::Auto;
  Channel channel = Channel::Mic;
};

// A meeting speaker's cached centroid, opened.
struct ClusterEmbedding {
  std::string meeting_id;
  std::string speaker_key;
  Channel channel = Channel::Mic;
  std::uint64_t speech_ms = 0;
  std::string space;
  std::vector<float> embedding;
  std::int64_t created_at = 0;
};

// What storing a sample did.
struct Stored {
  std::string id;
  // Replaced or evicted samples whose delete matched a row.
  std::vector<std::string> removed;
  // For a new identity, the identity that was created or reused.
  OwnerRef owner;
};

class VoiceVault {
 public:
  // The key is the data folder's "voiceprints" key, made on first use.
  static Result<VoiceVault> open(const Db& db, const std::filesystem::path& data_dir);

  VoiceVault(VoiceVault&&) = default;
  VoiceVault(const VoiceVault&) = delete;
  VoiceVault& operator=(const VoiceVault&) = delete;

  const Db& db() const { return *db_; }

  // Seals and inserts one sample; gives its new id.
  Result<std::string> add_tx(Conn& conn, const NewSample& sample) const;
  // Carries out a sample decision: mints the identity of a new voice, removes
  // the samples it replaces or evicts, then adds the sample.
  Result<Stored> store_spec_in(Conn& conn, const NewSampleSpec& spec, std::uint64_t speech_ms,
                               std::string_view space) const;
  // Error::VoiceKeptOff when the owner (or the person an identity is linked
  // to) keeps no voice; Error::NotFound when the owner does not exist.
  static Result<void> check_may_store(Conn& conn, const OwnerRef& owner);
  // Raises the owner's samples' last-heard time to `now`, never lowers it.
  static Result<std::int64_t> touch_heard_in(Conn& conn, const OwnerRef& owner, std::int64_t now);

  // The space's samples of existing owners who keep voice, oldest first. One
  // row that does not open fails the whole read: a gallery with a silently
  // missing sample would identify people wrongly.
  Result<std::vector<GallerySample>> gallery_samples_in(Conn& conn, std::string_view space) const;

  Result<std::optional<ClusterEmbedding>> cluster_embedding_in(Conn& conn, std::string_view meeting_id,
                                                               std::string_view speaker_key) const;
  // By speaker key; rows that do not open are left out.
  Result<std::vector<ClusterEmbedding>> cluster_embeddings_in(Conn& conn, std::string_view meeting_id) const;
  // False, with any old row removed, for a rejected speaker or one whose
  // person keeps no voice.
  Result<bool> put_cluster_embedding_in(Conn& conn, const ClusterEmbedding& cluster) const;

  // The label after the largest "Unknown-N" in use; numbers below it that
  // were freed are not reused, so a label never comes to mean another voice.
  static Result<std::string> next_free_unknown_label_in(Conn& conn);

 private:
  VoiceVault(const Db& db, Key key) : db_(&db), key_(std::move(key)) {}

  const Db* db_;
  Key key_;
};

}  // namespace qarn_core::voiceprints
