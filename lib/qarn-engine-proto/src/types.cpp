#include "qarn_engine_proto/types.hpp"

#include <fmt/core.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "qarn_support/shortest_float.hpp"

namespace qarn_engine_proto {
namespace {

using nlohmann::json;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// ---- Writing ----------------------------------------------------------------

// Writes the compact form by hand so that keys keep declaration order and
// floats keep their shortest 32-bit form ("0.1", not 0.10000000149011612).
class LineWriter {
 public:
  LineWriter& key(std::string_view k) {
    out_ += first_ ? "{" : ",";
    first_ = false;
    string(k);
    out_ += ':';
    return *this;
  }
  void string(std::string_view s) {
    out_ += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  void u64(std::uint64_t v) { out_ += fmt::format("{}", v); }
  void f32(float v) { out_ += qarn_support::shortest_float_json(v); }
  void null() { out_ += "null"; }
  void strings(const std::vector<std::string>& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      string(items[i]);
    }
    out_ += ']';
  }
  void spans(const std::vector<SpanMs>& spans) {
    out_ += '[';
    for (std::size_t i = 0; i < spans.size(); ++i) {
      out_ += fmt::format("{}[{},{}]", i ? "," : "", spans[i].first, spans[i].second);
    }
    out_ += ']';
  }
  template <class T>
  void optional_u32(const std::optional<T>& v) {
    if (v) u64(*v);
    else null();
  }
  // Appends a raw, already encoded value.
  void raw(std::string_view text) { out_ += text; }
  std::string finish() {
    out_ += "}\n";
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

std::string encode_word(const Word& w) {
  LineWriter o;
  o.key("text").string(w.text);
  o.key("start_ms").u64(w.start_ms);
  o.key("end_ms").u64(w.end_ms);
  o.key("conf");
  if (w.conf) o.f32(*w.conf);
  else o.null();
  auto s = o.finish();
  s.pop_back();  // no line feed inside a line
  return s;
}

std::string encode_turn(const DiarTurn& t) {
  LineWriter o;
  o.key("start_ms").u64(t.start_ms);
  o.key("end_ms").u64(t.end_ms);
  o.key("speaker").u64(t.speaker);
  auto s = o.finish();
  s.pop_back();
  return s;
}

template <class T, class F>
void write_list(LineWriter& o, const std::vector<T>& items, F&& encode_one) {
  o.raw("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) o.raw(",");
    o.raw(encode_one(items[i]));
  }
  o.raw("]");
}

// ---- Reading ----------------------------------------------------------------

struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses one line as JSON, refusing a key that appears twice in one object
// (the default parser would silently keep the last one).
json parse_strict(std::string_view line) {
  std::vector<std::set<std::string>> open_objects;
  json::parser_callback_t refuse_duplicates = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          throw Unreadable(fmt::format("duplicate field `{}`", parsed.get<std::string>()));
        break;
      default: break;
    }
    return true;
  };
  try {
    return json::parse(line.begin(), line.end(), refuse_duplicates);
  } catch (const json::exception& e) {
    throw Unreadable(e.what());
  }
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

const json& field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw Unreadable(fmt::format("missing field `{}`", key));
  return *it;
}

const json* optional_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string as_string(const json& v, const char* key) {
  if (!v.is_string()) throw Unreadable(fmt::format("field `{}` must be a string", key));
  return v.get<std::string>();
}

std::uint64_t as_u64(const json& v, const char* key) {
  // Negative numbers parse as signed and too large ones as floats, so only an
  // unsigned value fits.
  if (!v.is_number_unsigned()) throw Unreadable(fmt::format("field `{}` must be a non-negative integer", key));
  return v.get<std::uint64_t>();
}

std::uint32_t as_u32(const json& v, const char* key) {
  auto n = as_u64(v, key);
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw Unreadable(fmt::format("field `{}` is too large", key));
  return static_cast<std::uint32_t>(n);
}

float as_f32(const json& v, const char* key) {
  if (!v.is_number()) throw Unreadable(fmt::format("field `{}` must be a number", key));
  return static_cast<float>(v.get<double>());
}

const json& as_array(const json& v, const char* key) {
  if (!v.is_array()) throw Unreadable(fmt::format("field `{}` must be a list", key));
  return v;
}

const json& as_object(const json& v, const char* what) {
  if (!v.is_object()) throw Unreadable(fmt::format("{} must be an object", what));
  return v;
}

std::string req_string(const json& o, const char* key) { return as_string(field(o, key), key); }
std::uint64_t req_u64(const json& o, const char* key) { return as_u64(field(o, key), key); }
float req_f32(const json& o, const char* key) { return as_f32(field(o, key), key); }

std::vector<std::string> req_strings(const json& o, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : as_array(field(o, key), key)) out.push_back(as_string(item, key));
  return out;
}

std::vector<SpanMs> req_spans(const json& o, const char* key) {
  std::vector<SpanMs> out;
  for (const auto& pair : as_array(field(o, key), key)) {
    if (!pair.is_array() || pair.size() != 2)
      throw Unreadable(fmt::format("field `{}` must hold [start, end] pairs", key));
    out.emplace_back(as_u64(pair[0], key), as_u64(pair[1], key));
  }
  return out;
}

std::optional<std::uint32_t> opt_u32(const json& o, const char* key) {
  if (const auto* v = optional_field(o, key)) return as_u32(*v, key);
  return std::nullopt;
}

Op read_op(const json& o) {
  auto name = req_string(o, "op");
  if (name == "hello") return HelloReq{};
  if (name == "transcribe") {
    std::optional<std::string> primer;
    if (const auto* p = optional_field(o, "primer")) primer = as_string(*p, "primer");
    return TranscribeReq{req_string(o, "audio_path"), req_string(o, "language"), req_strings(o, "lexicon"),
                         std::move(primer)};
  }
  if (name == "diarize")
    return DiarizeReq{req_string(o, "audio_path"), opt_u32(o, "min_speakers"), opt_u32(o, "max_speakers")};
  if (name == "embed") return EmbedReq{req_string(o, "audio_path"), req_spans(o, "spans_ms")};
  if (name == "vad") return VadReq{req_string(o, "audio_path")};
  if (name == "prepare") return PrepareReq{};
  if (name == "fetch") return FetchReq{req_string(o, "model_id")};
  if (name == "shutdown") return ShutdownReq{};
  throw Unreadable(fmt::format("unknown op `{}`", name));
}

Word read_word(const json& v) {
  const auto& o = as_object(v, "a word");
  std::optional<float> conf;
  if (const auto* c = optional_field(o, "conf")) conf = as_f32(*c, "conf");
  return Word{req_string(o, "text"), req_u64(o, "start_ms"), req_u64(o, "end_ms"), conf};
}

DiarTurn read_turn(const json& v) {
  const auto& o = as_object(v, "a turn");
  return DiarTurn{req_u64(o, "start_ms"), req_u64(o, "end_ms"), as_u32(field(o, "speaker"), "speaker")};
}

template <class T, class F>
std::vector<T> read_list(const json& o, const char* key, F&& read_one) {
  std::vector<T> out;
  for (const auto& item : as_array(field(o, key), key)) out.push_back(read_one(item));
  return out;
}

EventKind read_kind(const json& o) {
  auto name = req_string(o, "event");
  if (name == "progress") return Progress{req_string(o, "stage"), req_f32(o, "fraction")};
  if (name == "hello")
    return HelloResult{req_string(o, "engine"), req_string(o, "version"), req_string(o, "device"),
                       req_strings(o, "ops")};
  if (name == "transcribed")
    return TranscribeResult{read_list<Word>(o, "words", read_word), req_string(o, "model"), req_f32(o, "rtfx")};
  if (name == "diarized") return DiarizeResult{read_list<DiarTurn>(o, "turns", read_turn), req_string(o, "model")};
  if (name == "embedded") {
    std::vector<float> embedding;
    for (const auto& x : as_array(field(o, "embedding"), "embedding")) embedding.push_back(as_f32(x, "embedding"));
    return EmbedResult{std::move(embedding), req_string(o, "model"), req_string(o, "space"), req_u64(o, "speech_ms")};
  }
  if (name == "vad") return VadResult{req_spans(o, "spans_ms"), req_u64(o, "speech_ms"), req_u64(o, "audio_ms")};
  if (name == "prepared") return Prepared{};
  if (name == "fetched") return FetchResult{req_string(o, "model_id")};
  if (name == "error") return ErrorEvent{req_string(o, "message")};
  throw Unreadable(fmt::format("unknown event `{}`", name));
}

}  // namespace

std::string_view op_name(const Op& op) {
  static constexpr std::string_view kNames[] = {"hello", "transcribe", "diarize",  "embed",
                                                "vad",   "prepare",    "fetch",    "shutdown"};
  return kNames[op.index()];
}

std::string_view event_name(const EventKind& kind) {
  static constexpr std::string_view kNames[] = {"progress", "hello",    "transcribed", "diarized", "embedded",
                                                "vad",      "prepared", "fetched",     "error"};
  return kNames[kind.index()];
}

std::string encode_request(const Request& request) {
  LineWriter o;
  o.key("id").u64(request.id);
  o.key("op").string(op_name(request.op));
  std::visit(Overloaded{
                 [](const HelloReq&) {},
                 [&](const TranscribeReq& r) {
                   o.key("audio_path").string(r.audio_path);
                   o.key("language").string(r.language);
                   o.key("lexicon").strings(r.lexicon);
                   o.key("primer");
                   if (r.primer) o.string(*r.primer);
                   else o.null();
                 },
                 [&](const DiarizeReq& r) {
                   o.key("audio_path").string(r.audio_path);
                   o.key("min_speakers").optional_u32(r.min_speakers);
                   o.key("max_speakers").optional_u32(r.max_speakers);
                 },
                 [&](const EmbedReq& r) {
                   o.key("audio_path").string(r.audio_path);
                   o.key("spans_ms").spans(r.spans_ms);
                 },
                 [&](const VadReq& r) { o.key("audio_path").string(r.audio_path); },
                 [](const PrepareReq&) {},
                 [&](const FetchReq& r) { o.key("model_id").string(r.model_id); },
                 [](const ShutdownReq&) {},
             },
             request.op);
  return o.finish();
}

std::string encode_event(const Event& event) {
  LineWriter o;
  o.key("id").u64(event.id);
  o.key("event").string(event_name(event.kind));
  std::visit(Overloaded{
                 [&](const Progress& p) {
                   o.key("stage").string(p.stage);
                   o.key("fraction").f32(p.fraction);
                 },
                 [&](const HelloResult& h) {
                   o.key("engine").string(h.engine);
                   o.key("version").string(h.version);
                   o.key("device").string(h.device);
                   o.key("ops").strings(h.ops);
                 },
                 [&](const TranscribeResult& t) {
                   o.key("words");
                   write_list(o, t.words, encode_word);
                   o.key("model").string(t.model);
                   o.key("rtfx").f32(t.rtfx);
                 },
                 [&](const DiarizeResult& d) {
                   o.key("turns");
                   write_list(o, d.turns, encode_turn);
                   o.key("model").string(d.model);
                 },
                 [&](const EmbedResult& e) {
                   o.key("embedding");
                   write_list(o, e.embedding, qarn_support::shortest_float_json);
                   o.key("model").string(e.model);
                   o.key("space").string(e.space);
                   o.key("speech_ms").u64(e.speech_ms);
                 },
                 [&](const VadResult& v) {
                   o.key("spans_ms").spans(v.spans_ms);
                   o.key("speech_ms").u64(v.speech_ms);
                   o.key("audio_ms").u64(v.audio_ms);
                 },
                 [](const Prepared&) {},
                 [&](const FetchResult& f) { o.key("model_id").string(f.model_id); },
                 [&](const ErrorEvent& e) { o.key("message").string(e.message); },
             },
             event.kind);
  return o.finish();
}

namespace {

// Reads one line into a record: `id` plus the body `read_body` takes from the
// object. Any fault becomes its description.
template <class Record, class ReadBody>
qarn_support::Result<Record, std::string> decode_line(std::string_view line, const char* what, ReadBody read_body) {
  try {
    auto doc = parse_strict(strip_cr(line));
    const auto& o = as_object(doc, what);
    Record r;
    r.id = req_u64(o, "id");
    read_body(o, r);
    return r;
  } catch (const Unreadable& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

qarn_support::Result<Request, std::string> decode_request(std::string_view line) {
  return decode_line<Request>(line, "a request", [](const json& o, Request& r) { r.op = read_op(o); });
}

qarn_support::Result<Event, std::string> decode_event(std::string_view line) {
  return decode_line<Event>(line, "an event", [](const json& o, Event& e) { e.kind = read_kind(o); });
}

std::optional<std::uint64_t> salvage_request_id(std::string_view line) {
  auto doc = json::parse(strip_cr(line), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("id");
  if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace qarn_engine_proto
