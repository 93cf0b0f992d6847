// Requests naming audio that no recording could be, through the real program:
// each is answered at once with the reason, and the engine goes on serving.
#include <gtest/gtest.h>

#include "qarn_engine_proto/types.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace corvane_engine {
namespace {

using namespace qarn_engine_proto;

// 64 KB whose header says 1 Hz: taken at its word, nine hours of audio that
// became half a billion samples at 16 kHz and minutes of work per request.
TEST(DamagedAudio, ARateNoRecordingUsesIsRefusedByEveryOperationAndTheEngineGoesOn) {
  qarn_test::TempDir dir;
  const std::string audio = (dir.path() / "one-hertz.wav").string();
  testing::write_silent_wav(audio, 32'746, 1);
  const std::vector<Request> reading_audio = {
      {1, TranscribeReq{audio, "en", {}, {}}},
      {2, VadReq{audio}},
      {3, DiarizeReq{audio, {}, {}}},
      {4, EmbedReq{audio, {{0, 1000}}}},
  };
  std::string input;
  for (const auto& request : reading_audio) input += encode_request(request);
  input += encode_request({5, HelloReq{}});

  const auto ran = testing::run_engine({}, input);
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::vector<Event> events;
  for (std::size_t pos = 0, next; (next = ran.out.find('\n', pos)) != std::string::npos; pos = next + 1) {
    auto event = decode_event(ran.out.substr(pos, next - pos));
    ASSERT_TRUE(event.has_value()) << event.error();
    events.push_back(std::move(*event));
  }
  ASSERT_EQ(events.size(), 5u) << ran.out;
  const std::string refusal = "cannot decode " + audio +
                              ": unsupported audio: the audio's sample rate (1 Hz) is outside what recordings use "
                              "(4000 to 384000 Hz)";
  for (std::size_t i = 0; i < reading_audio.size(); ++i) {
    SCOPED_TRACE(op_name(reading_audio[i].op));
    EXPECT_EQ(events[i].id, reading_audio[i].id);
    const auto* error = std::get_if<ErrorEvent>(&events[i].kind);
    ASSERT_NE(error, nullptr) << encode_event(events[i]);
    EXPECT_EQ(error->message, refusal);
  }
  EXPECT_EQ(events[4].id, 5u);
  EXPECT_TRUE(std::holds_alternative<HelloResult>(events[4].kind)) << encode_event(events[4]);
}

}  // namespace
}  // namespace corvane_engine
