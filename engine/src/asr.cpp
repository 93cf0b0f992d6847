// The recogniser's wrapper over the toolkit's offline recogniser. The toolkit's
// handles stay inside this file.
#include "corvane_engine/asr.hpp"

#include <dlfcn.h>
#include <sherpa-onnx/c-api/c-api.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "corvane_engine/timeline.hpp"
#include "corvane_engine/toolkit.hpp"
#include "corvane_engine/toolkit_settings.hpp"
#include "corvane_engine/words.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/utf8.hpp"
#include "system_error_text.hpp"

namespace corvane_engine::asr {
namespace fs = std::filesystem;
using qarn_engine_proto::Word;

namespace {

constexpr std::uint64_t kLastTokenMs = 80;

Outcome<> require_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return failed(fmt::format("model file {} is missing", path.string()));
  return {};
}

// Reads a signed 64-bit decimal: an optional sign and at least one digit.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  const bool plus = !text.empty() && text[0] == '+';
  if (plus) text.remove_prefix(1);
  // One sign only: "+-5" and "++5" are not numbers.
  if (text.empty() || text[0] == '+' || (plus && text[0] == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_space(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The id negated, written in decimal; the most negative id has no 64-bit negation.
std::string negated(std::int64_t id) {
  if (id == 0) return "0";
  const std::uint64_t magnitude = id < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(id) : id;
  return id < 0 ? std::to_string(magnitude) : "-" + std::to_string(magnitude);
}

Outcome<std::string> read_utf8(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(fmt::format("cannot read {}", path.string()), system_error(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return failed(fmt::format("cannot read {}", path.string()), system_error(errno));
  std::string s = std::move(text).str();
  if (!qarn_support::is_valid_utf8(s)) return failed(fmt::format("cannot read {}", path.string()), "stream did not contain valid UTF-8");
  return s;
}

// Writes "bpe.vocab" through a temporary name so that a half-written
// vocabulary is never taken for a finished one. Two engines may derive it at
// once; both write the same bytes, so they may share the fixed temporary.
Outcome<> write_bpe_vocab(const fs::path& tokens, const fs::path& vocab) {
  const std::string text = bpe_vocab(QARN_TRY(read_utf8(tokens)));
  fs::path tmp = vocab;
  tmp.replace_extension("vocab.tmp");
  auto written = qarn_support::replace_file(vocab, tmp, text, {.mode = 0666, .reuse_temporary = true});
  if (!written) {
    const auto& why = written.error();
    return failed(fmt::format("cannot write {}", why.path.string()), why.code.message());
  }
  return {};
}


struct StreamRelease {
  void operator()(const SherpaOnnxOfflineStream* s) const { SherpaOnnxDestroyOfflineStream(s); }
};
struct JsonRelease {
  void operator()(const char* s) const { SherpaOnnxDestroyOfflineStreamResultJson(s); }
};

// The stream option setter, present only in toolkits newer than 1.12.23.
using SetOption = void (*)(const SherpaOnnxOfflineStream*, const char*, const char*);
SetOption stream_option_setter() {
  static const SetOption setter =
      reinterpret_cast<SetOption>(dlsym(RTLD_DEFAULT, "SherpaOnnxOfflineStreamSetOption"));
  return setter;
}

std::optional<std::vector<double>> number_list(const nlohmann::json& value, bool& ok) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) {
    ok = false;
    return std::nullopt;
  }
  std::vector<double> out;
  for (const auto& v : value) {
    if (!v.is_number()) {
      ok = false;
      return std::nullopt;
    }
    out.push_back(v.get<double>());
  }
  return out;
}

// Milliseconds after `from`, saturating at the chunk's end.
std::uint64_t later_by(std::uint64_t from, double ms, std::uint64_t limit) {
  if (from >= limit || ms >= static_cast<double>(limit - from)) return limit;
  return from + static_cast<std::uint64_t>(ms);
}

}  // namespace

SherpaOnnxOfflineRecognizerConfig recognizer_config(const RecognizerPaths& paths, std::int32_t threads,
                                                    bool full_decoding) {
  SherpaOnnxOfflineRecognizerConfig c;
  std::memset(&c, 0, sizeof c);
  c.feat_config.sample_rate = static_cast<std::int32_t>(kSampleRate);
  c.feat_config.feature_dim = 80;
  c.model_config.transducer.encoder = paths.encoder.c_str();
  c.model_config.transducer.decoder = paths.decoder.c_str();
  c.model_config.transducer.joiner = paths.joiner.c_str();
  c.model_config.tokens = paths.tokens.c_str();
  c.model_config.num_threads = threads < 1 ? 1 : threads;
  c.model_config.debug = 0;
  c.model_config.provider = "cpu";
  c.model_config.model_type = "nemo_transducer";
  c.model_config.modeling_unit = "bpe";
  c.model_config.bpe_vocab = paths.bpe_vocab.c_str();
  c.lm_config.model = nullptr;
  c.lm_config.scale = 1.0f;
  // Toolkits up to 1.12.23 end the process on beam search for NeMo
  // transducers; greedy search is what they can run.
  c.decoding_method = full_decoding ? "modified_beam_search" : "greedy_search";
  c.max_active_paths = 4;
  c.hotwords_file = nullptr;
  c.hotwords_score = 2.0f;
  c.rule_fsts = nullptr;
  c.rule_fars = nullptr;
  c.blank_penalty = 0.0f;
  return c;
}

void Asr::Release::operator()(const SherpaOnnxOfflineRecognizer* p) const { SherpaOnnxDestroyOfflineRecognizer(p); }

std::string bpe_vocab(std::string_view tokens_txt) {
  std::string out;
  std::size_t pos = 0;
  while (pos < tokens_txt.size()) {
    auto nl = tokens_txt.find('\n', pos);
    std::string_view line = tokens_txt.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl == std::string_view::npos ? tokens_txt.size() : nl + 1;

    auto space = line.rfind(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view token = line.substr(0, space);
    const auto id = parse_i64(trim_space(line.substr(space + 1)));
    if (!id || token.empty() || token == "<unk>" || token == "<blk>") continue;
    out += token;
    out += '\t';
    out += negated(*id);
    out += '\n';
  }
  return out;
}

std::string hotwords(const std::vector<std::string>& lexicon) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& entry : lexicon) {
    std::string cleaned;
    bool pending_space = false;
    for (std::size_t pos = 0; pos < entry.size();) {
      const char32_t cp = qarn_support::next_code_point(entry, pos);
      const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
      if (control || cp == '#' || cp == '/' || cp == ':' || qarn_support::is_white_space(cp)) {
        pending_space = !cleaned.empty();
        continue;
      }
      if (pending_space) cleaned += ' ';
      pending_space = false;
      const bool invalid = cp == qarn_support::kInvalidCodePoint;
      qarn_support::append_code_point(cleaned, invalid ? qarn_support::kReplacementCharacter : cp);
    }
    if (cleaned.empty() || !seen.insert(cleaned).second) continue;
    kept.push_back(std::move(cleaned));
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i == 0 ? "" : "\n") + kept[i];
  return out;
}

std::string length_reward_text(float reward) {
  if (!std::isfinite(reward)) return "0";
  // fmt gives the shortest text that reads back as the same float, but may
  // choose exponent notation; the option wants plain digits.
  std::string shortest = fmt::format("{}", reward);
  auto e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  std::string sign;
  std::string mantissa = shortest.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') sign = "-", mantissa.erase(0, 1);
  int exponent = std::stoi(shortest.substr(e + 1));
  std::string digits;
  int point = static_cast<int>(mantissa.size());
  if (auto dot = mantissa.find('.'); dot != std::string::npos) {
    point = static_cast<int>(dot);
    digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
  } else {
    digits = mantissa;
  }
  point += exponent;
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= static_cast<int>(digits.size()))
    return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

bool supports_full_decoding(std::string_view version) {
  int parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    auto [end, ec] = std::from_chars(version.data() + pos, version.data() + version.size(), parts[i]);
    if (ec != std::errc()) return false;
    pos = static_cast<std::size_t>(end - version.data());
    if (i < 2) {
      if (pos >= version.size() || version[pos] != '.') return false;
      ++pos;
    }
  }
  return std::tuple(parts[0], parts[1], parts[2]) > std::tuple(1, 12, 23);
}

std::optional<ChunkResult> parse_result(std::string_view json) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto tokens = doc.find("tokens");
  if (tokens == doc.end() || !tokens->is_array()) return std::nullopt;
  ChunkResult result;
  for (const auto& t : *tokens) {
    if (!t.is_string()) return std::nullopt;
    result.tokens.push_back(t.get<std::string>());
  }
  bool ok = true;
  if (auto ts = doc.find("timestamps"); ts != doc.end()) result.timestamps = number_list(*ts, ok);
  if (auto ds = doc.find("durations"); ds != doc.end()) result.durations = number_list(*ds, ok);
  if (!ok) return std::nullopt;
  return result;
}

std::vector<TokenSpan> token_spans(const ChunkResult& result, std::uint64_t offset_ms, std::size_t samples) {
  const std::uint64_t chunk_end = offset_ms + samples_to_ms(samples);
  const std::size_t n = result.timestamps ? result.timestamps->size() : 0;
  std::vector<TokenSpan> spans(n);
  std::uint64_t previous = offset_ms;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (*result.timestamps)[i];
    std::uint64_t start = previous;
    if (std::isfinite(t) && t >= 0) start = later_by(offset_ms, seconds_to_ms(t), chunk_end);
    start = std::clamp(start, previous, chunk_end);
    spans[i].start_ms = previous = start;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t start = spans[i].start_ms;
    std::uint64_t end = 0;
    const bool timed = result.durations && i < result.durations->size() && std::isfinite((*result.durations)[i]) &&
                       (*result.durations)[i] > 0;
    if (timed) end = later_by(start, seconds_to_ms((*result.durations)[i]), chunk_end);
    else if (i + 1 < n) end = spans[i + 1].start_ms;
    else end = later_by(start, kLastTokenMs, chunk_end);
    spans[i].end_ms = std::max(start, std::min(chunk_end, end));
  }
  return spans;
}

Outcome<Asr> Asr::load(const fs::path& folder, std::int32_t threads, float length_reward) {
  const fs::path tokens = folder / kTokensFile;
  QARN_CHECK(require_file(tokens));
  const fs::path vocab = folder / kBpeVocabFile;
  std::error_code ec;
  if (!fs::is_regular_file(vocab, ec)) QARN_CHECK(write_bpe_vocab(tokens, vocab));
  for (const char* name : {kEncoderFile, kDecoderFile, kJoinerFile}) QARN_CHECK(require_file(folder / name));

  const bool full = supports_full_decoding(toolkit_version());
  const RecognizerPaths paths{path_text(folder / kEncoderFile), path_text(folder / kDecoderFile),
                              path_text(folder / kJoinerFile), path_text(tokens),
                              path_text(vocab)};
  const auto config = recognizer_config(paths, threads, full);
  auto created = QARN_TRY(create_handle([&] { return SherpaOnnxCreateOfflineRecognizer(&config); },
                                         fmt::format("cannot load the recognizer from {}", folder.string())));
  return Asr(std::unique_ptr<const SherpaOnnxOfflineRecognizer, Release>(created), length_reward, full);
}

Outcome<std::vector<Word>> Asr::transcribe(std::span<const float> samples, std::uint64_t offset_ms,
                                           const std::string& hotword_text) const {
  // Hot words are built and checked for every request, but only a toolkit
  // that can bias NeMo transducers gets them.
  std::unique_ptr<const SherpaOnnxOfflineStream, StreamRelease> stream(
      full_decoding_ && !hotword_text.empty()
          ? SherpaOnnxCreateOfflineStreamWithHotwords(handle_.get(), hotword_text.c_str())
          : SherpaOnnxCreateOfflineStream(handle_.get()));
  if (!stream) return failed("the recognizer returned no result");
  const std::string reward = length_reward_text(length_reward_);
  if (auto set_option = stream_option_setter()) set_option(stream.get(), "length_reward", reward.c_str());

  SherpaOnnxAcceptWaveformOffline(stream.get(), static_cast<std::int32_t>(kSampleRate), samples.data(),
                                  static_cast<std::int32_t>(samples.size()));
  SherpaOnnxDecodeOfflineStream(handle_.get(), stream.get());
  std::unique_ptr<const char, JsonRelease> json(SherpaOnnxGetOfflineStreamResultAsJson(stream.get()));
  if (!json) return failed("the recognizer returned no result");
  auto result = parse_result(json.get());
  if (!result) return failed("the recognizer returned no result");
  return words::group(result->tokens, token_spans(*result, offset_ms, samples.size()));
}

}  // namespace corvane_engine::asr
