#include "qarn_core/pipeline/yielding.hpp"

#include <gtest/gtest.h>

#include "pipeline_async_support.hpp"
#include "stub_engine.hpp"

namespace qarn_core::pipeline::priority {
namespace {

namespace proto = qarn_engine_proto;
using testing_support::drain;
using testing_support::Gate;
using testing_support::start;

using qarn_test::StubEngine;
using Op = StubEngine::Op;

// An engine whose transcribe waits on the gate.
std::shared_ptr<StubEngine> held_engine(Gate& gate) {
  auto engine = std::make_shared<StubEngine>();
  engine->hold(Op::transcribe, gate);
  return engine;
}

TEST(Yielding, NeverFetchesAndForwardsHelloAndReleaseEvenWhileAForegroundTurnWaits) {
  boost::asio::io_context io;
  Gate gate(io);
  auto inner = held_engine(gate);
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
  EXPECT_EQ(inner->calls(Op::fetch), 0);
  EXPECT_TRUE(hello->has_value() && hello->value().has_value());
  EXPECT_TRUE(released->has_value() && released->value().has_value());
  EXPECT_EQ(inner->calls(Op::release), 1);
}

TEST(Yielding, BackgroundJobWaitingInTranscribeGivesWayToAForegroundTurn) {
  boost::asio::io_context io;
  Gate gate(io);
  auto inner = held_engine(gate);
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
  ASSERT_EQ(inner->calls(Op::transcribe), 1);
  auto foreground = start(io, scheduler.foreground_turn());
  drain(io);
  ASSERT_TRUE(ran->has_value());
  EXPECT_FALSE(ran->value().has_value());
  EXPECT_FALSE(went_on);
}

}  // namespace
}  // namespace qarn_core::pipeline::priority
