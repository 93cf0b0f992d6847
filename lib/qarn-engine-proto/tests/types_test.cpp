#include <gtest/gtest.h>

#include <cmath>

#include "qarn_engine_proto/types.hpp"

namespace qarn_engine_proto {
namespace {

TEST(ProtocolWrite, RequestsAreCompactInDeclarationOrder) {
  struct Case {
    Request request;
    std::string line;
  };
  const Case cases[] = {
      {{1, HelloReq{}}, R"({"id":1,"op":"hello"})" "\n"},
      {{2, TranscribeReq{"/a/mic.flac", "en", {}, std::nullopt}},
       R"({"id":2,"op":"transcribe","audio_path":"/a/mic.flac","language":"en","lexicon":[],"primer":null})" "\n"},
      {{3, TranscribeReq{"/a \"b\".wav", "en", {"Zoë", "Qarn"}, "hi\nthere"}},
       R"({"id":3,"op":"transcribe","audio_path":"/a \"b\".wav","language":"en","lexicon":["Zoë","Qarn"],"primer":"hi\nthere"})"
       "\n"},
      {{4, DiarizeReq{"/x", std::nullopt, std::nullopt}},
       R"({"id":4,"op":"diarize","audio_path":"/x","min_speakers":null,"max_speakers":null})" "\n"},
      {{5, DiarizeReq{"/x", 2, 3}},
       R"({"id":5,"op":"diarize","audio_path":"/x","min_speakers":2,"max_speakers":3})" "\n"},
      {{6, EmbedReq{"/x", {{0, 1500}, {2000, 2500}}}},
       R"({"id":6,"op":"embed","audio_path":"/x","spans_ms":[[0,1500],[2000,2500]]})" "\n"},
      {{7, VadReq{"/x"}}, R"({"id":7,"op":"vad","audio_path":"/x"})" "\n"},
      {{8, PrepareReq{}}, R"({"id":8,"op":"prepare"})" "\n"},
      {{9, FetchReq{"silero-vad"}}, R"({"id":9,"op":"fetch","model_id":"silero-vad"})" "\n"},
      {{10, ShutdownReq{}}, R"({"id":10,"op":"shutdown"})" "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_request(c.request), c.line);
    auto back = decode_request(c.line.substr(0, c.line.size() - 1));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.request);
  }
}

TEST(ProtocolWrite, EventsAreCompactInDeclarationOrder) {
  struct Case {
    Event event;
    std::string line;
  };
  const Case cases[] = {
      {{1, HelloResult{"onnx", "0.6.2", "cpu", {"hello", "transcribe"}}},
       R"({"id":1,"event":"hello","engine":"onnx","version":"0.6.2","device":"cpu","ops":["hello","transcribe"]})"
       "\n"},
      {{2, Progress{"asr", 0.25f}}, R"({"id":2,"event":"progress","stage":"asr","fraction":0.25})" "\n"},
      {{3, TranscribeResult{{{"hi", 10, 250, std::nullopt}, {"you", 300, 400, 0.5f}}, "m", 12.5f}},
       R"({"id":3,"event":"transcribed","words":[{"text":"hi","start_ms":10,"end_ms":250,"conf":null},)"
       R"({"text":"you","start_ms":300,"end_ms":400,"conf":0.5}],"model":"m","rtfx":12.5})" "\n"},
      {{4, DiarizeResult{{{0, 900, 0}, {900, 1800, 1}}, "seg+emb"}},
       R"({"id":4,"event":"diarized","turns":[{"start_ms":0,"end_ms":900,"speaker":0},)"
       R"({"start_ms":900,"end_ms":1800,"speaker":1}],"model":"seg+emb"})" "\n"},
      {{5, EmbedResult{{0.1f, -2.0f, -9.350101e-06f, 1e20f}, "titanet-large", "titanet-large-v1", 3000}},
       R"({"id":5,"event":"embedded","embedding":[0.1,-2,-9.350101e-6,1e20],"model":"titanet-large",)"
       R"("space":"titanet-large-v1","speech_ms":3000})"
       "\n"},
      {{6, VadResult{{{100, 900}}, 800, 1000}},
       R"({"id":6,"event":"vad","spans_ms":[[100,900]],"speech_ms":800,"audio_ms":1000})" "\n"},
      {{7, Prepared{}}, R"({"id":7,"event":"prepared"})" "\n"},
      {{8, FetchResult{"x"}}, R"({"id":8,"event":"fetched","model_id":"x"})" "\n"},
      {{9, ErrorEvent{"audio file not found: /x"}},
       R"({"id":9,"event":"error","message":"audio file not found: /x"})" "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_event(c.event), c.line);
    auto back = decode_event(c.line);  // a trailing line feed is white space
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.event);
  }
}

TEST(ProtocolRead, AcceptsWhatTheRulesAllow) {
  // Unknown keys ignored anywhere, keys in any order, CRLF endings, optional
  // fields missing or null.
  auto e = decode_event(
      R"({"words":[{"end_ms":2,"text":"a","start_ms":1,"extra":true}],"event":"transcribed","id":4,"model":"m","rtfx":1,"new":1})"
      "\r");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(std::get<TranscribeResult>(e->kind).words[0], (Word{"a", 1, 2, std::nullopt}));

  auto r = decode_request(R"({"id":4,"op":"diarize","audio_path":"/x"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(std::get<DiarizeReq>(r->op), (DiarizeReq{"/x", std::nullopt, std::nullopt}));
}

TEST(ProtocolRead, RefusesWhatTheRulesRefuse) {
  const char* events[] = {
      R"({"id":-1,"event":"prepared"})",
      R"({"event":"prepared"})",
      R"({"id":1.5,"event":"prepared"})",
      R"({"id":18446744073709551616,"event":"prepared"})",
      R"({"id":1,"event":"prepared","id":2})",
      R"({"id":1,"event":"prepared"} x)",
      R"({"id":1,"event":"teleported"})",
      R"({"id":1})",
      R"({"id":1,"event":"transcribed","words":[{"text":"a","end_ms":2}],"model":"m","rtfx":1})",
      R"({"id":1,"event":"transcribed","words":[],"model":"m","rtfx":null})",
      R"({"id":1,"event":"diarized","turns":[{"start_ms":0,"end_ms":1,"speaker":4294967296}],"model":"m"})",
      R"({"id":1,"event":"hello","engine":"onnx","version":"1","device":"cpu"})",
      R"({"id":1,"event":"fetched","model_id":7})",
      R"([1,2])",
      "not json",
  };
  for (const char* line : events) EXPECT_FALSE(decode_event(line)) << line;

  const char* requests[] = {
      R"({"id":42,"op":"sing"})",
      R"({"id":1,"op":"transcribe","audio_path":"/x","language":"en"})",
      R"({"id":1,"op":"embed","audio_path":"/x","spans_ms":[[1]]})",
      R"({"id":1,"op":"hello"}{"id":2,"op":"hello"})",
  };
  for (const char* line : requests) EXPECT_FALSE(decode_request(line)) << line;
}

TEST(ProtocolRead, SalvagesTheIdOfPlainJsonOnly) {
  EXPECT_EQ(salvage_request_id(R"({"id":42,"op":"sing"})"), 42u);
  EXPECT_EQ(salvage_request_id(R"({"id":-1,"op":"sing"})"), std::nullopt);
  EXPECT_EQ(salvage_request_id("not json"), std::nullopt);
  EXPECT_EQ(salvage_request_id(R"({"id":1,"op":"hello"} trailing)"), std::nullopt);
}

TEST(ProtocolWrite, NonFiniteFloatsBecomeNull) {
  auto line = encode_event({1, TranscribeResult{{{"a", 0, 1, std::nanf("")}}, "m", 1.0f}});
  EXPECT_NE(line.find(R"("conf":null)"), std::string::npos);
  auto back = decode_event(line);
  ASSERT_TRUE(back);
  EXPECT_FALSE(std::get<TranscribeResult>(back->kind).words[0].conf);
}

}  // namespace
}  // namespace qarn_engine_proto
