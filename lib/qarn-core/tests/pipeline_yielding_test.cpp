#include "qarn_core/pipeline/yielding.hpp"

#include <gtest/gtest.h>

#include "pipeline_async_support.hpp"

namespace qarn_core::pipeline::priority {
namespace {

namespace proto = qarn_engine_proto;
using testing_support::drain;
using testing_support::Gate;
using testing_support::start;

// Records the calls it gets; transcribe waits on a gate.
class StubEngine final : public proto::Engine {
 public:
  explicit StubEngine(Gate& gate) : gate_(gate) {}
  proto::Awaitable<proto::Result<proto::HelloResult>> hello() override {
    ++hellos;
    co_return proto::HelloResult{};
  }
  proto::Awaitable<proto::Result<proto::TranscribeResult>> transcribe(proto::TranscribeReq, proto::ProgressFn) override {
    ++transcribes;
    co_await gate_.wait();
    co_return proto::TranscribeResult{};
  }
  proto::Awaitable<proto::Result<proto::DiarizeResult>> diarize(proto::DiarizeReq, proto::ProgressFn) override {
    co_return proto::DiarizeResult{};
  }
  proto::Awaitable<proto::Result<proto::EmbedResult>> embed(proto::EmbedReq) override { co_return proto::EmbedResult{}; }
  proto::Awaitable<proto::Result<proto::VadResult>> vad(proto::VadReq) override { co_return proto::VadResult{}; }
  proto::Awaitable<proto::Result<void>> prepare(proto::ProgressFn) override { co_return proto::Result<void>{}; }
  proto::Awaitable<proto::Result<void>> fetch(std::string) override {
    ++fetches;
    co_return proto::Result<void>{};
  }
  proto::Awaitable<proto::Result<void>> release() override {
    ++releases;
    co_return proto::Result<void>{};
  }

  int hellos = 0, transcribes = 0, fetches = 0, releases = 0;

 private:
  Gate& gate_;
};

TEST(Yielding, NeverFetchesAndForwardsHelloAndReleaseEvenWhileAForegroundTurnWaits) {
  boost::asio::io_context io;
  Gate gate(io);
  auto inner = std::make_shared<StubEngine>(gate);
  Scheduler scheduler;
  auto background = std::make_shared<Background>();
  Yielding engine(inner, background);
  auto foreground = start(io, scheduler.foreground_turn());
  auto fetched = start(io, engine.fetch("parakeet"));
  auto hello = start(io, engine.hello());
  auto released = start(io, engine.release());
  drain(io);
  ASSERT_TRUE(fetched->has_value());
  ASSERT_FALSE(fetched->value().has_value());
  EXPECT_EQ(fetched->value().error().message(), "engine error: this engine does not fetch models");
  EXPECT_EQ(inner->fetches, 0);
  EXPECT_TRUE(hello->has_value() && hello->value().has_value());
  EXPECT_TRUE(released->has_value() && released->value().has_value());
  EXPECT_EQ(inner->releases, 1);
}

TEST(Yielding, BackgroundJobWaitingInTranscribeGivesWayToAForegroundTurn) {
  boost::asio::io_context io;
  Gate gate(io);
  auto inner = std::make_shared<StubEngine>(gate);
  Scheduler scheduler;
  bool went_on = false;
  auto job = [&](BackgroundPtr background) -> Awaitable<int> {
    auto engine = std::make_shared<Yielding>(inner, background);
    auto request = proto::TranscribeReq{};
    proto::ProgressFn sink;
    auto words = co_await engine->transcribe(request, sink);
    went_on = true;
    co_return words.has_value() ? 1 : 0;
  };
  auto ran = start(io, scheduler.run_background<int>(job));
  drain(io);
  ASSERT_EQ(inner->transcribes, 1);
  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  ASSERT_TRUE(ran->has_value());
  EXPECT_FALSE(ran->value().has_value());
  EXPECT_FALSE(went_on);
}

}  // namespace
}  // namespace qarn_core::pipeline::priority
