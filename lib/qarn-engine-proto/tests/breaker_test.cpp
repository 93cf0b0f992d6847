#include "qarn_engine_proto/breaker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "test_support.hpp"

namespace qarn_engine_proto {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::file_text;
using testing::TempDir;

// Starts at 2025-03-14 09:15:02 UTC; tests move both readings by hand.
class ManualClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return steady_; }
  std::chrono::system_clock::time_point wall() const override { return wall_; }
  void advance(std::chrono::nanoseconds d) {
    steady_ += d;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }

 private:
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1741943702)};
};

Death died_after(std::chrono::nanoseconds alive) { return Death::from("/opt/corvane-engine", 3 << 8, alive); }

std::vector<std::string> incident_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Fixture {
  TempDir tmp;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::filesystem::path dir = tmp.path() / "logs";
  Breaker breaker{dir, clock};
};

TEST(Breaker, TripsOnAYoungDeathOrASecondDeathWithinTheWindow) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds first_alive;
    std::optional<std::chrono::nanoseconds> gap;  // then a second death after 5 minutes of life
    bool open_after_first;
    bool open_after_second;
  };
  const Case cases[] = {
      {"old child, one death", 5min, std::nullopt, false, false},
      {"second death 9 minutes later", 5min, 9min, false, true},
      {"second death 11 minutes later", 5min, 11min, false, false},
      {"second death just inside the window", 5min, 600s - 1ms, false, true},
      {"second death exactly at the window", 5min, 600s, false, false},
      {"child lived exactly the minimum", 60s, std::nullopt, false, false},
      {"child died after 10 s", 10s, std::nullopt, true, true},
      {"child died just under the minimum", 60s - 1ms, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.breaker.record_unasked(ChildKind::Engine, died_after(c.first_alive)), c.open_after_first) << c.name;
    if (c.gap) {
      f.clock->advance(*c.gap);
      EXPECT_EQ(f.breaker.record_unasked(ChildKind::Engine, died_after(5min)), c.open_after_second) << c.name;
    }
    EXPECT_EQ(f.breaker.is_open(ChildKind::Engine), c.open_after_second) << c.name;
    EXPECT_EQ(f.breaker.take_notice(), c.open_after_second) << c.name;
  }
}

TEST(Breaker, WritesOneIncidentFilePerDeathWithItsKeysInOrder) {
  Fixture f;
  f.breaker.record_unasked(ChildKind::Engine, died_after(5min));
  ASSERT_EQ(incident_names(f.dir), std::vector<std::string>{"incident-20250314T091502Z.json"});
  EXPECT_EQ(file_text(f.dir / "incident-20250314T091502Z.json"),
            "{\n"
            "  \"exit_code\": 3,\n"
            "  \"kind\": \"engine\",\n"
            "  \"process\": \"corvane-engine\",\n"
            "  \"seconds_alive\": 300.0,\n"
            "  \"signal\": null,\n"
            "  \"tripped\": false\n"
            "}");

  // A second death in the same second gets a numbered name, and it trips.
  f.breaker.record_unasked(ChildKind::AgentCli, Death::from("claude", 9, 1234567us));
  ASSERT_EQ(incident_names(f.dir),
            (std::vector<std::string>{"incident-20250314T091502Z-1.json", "incident-20250314T091502Z.json"}));
  auto second = file_text(f.dir / "incident-20250314T091502Z-1.json");
  EXPECT_NE(second.find("\"exit_code\": null,"), std::string::npos) << second;
  EXPECT_NE(second.find("\"kind\": \"agent-cli\","), std::string::npos) << second;
  EXPECT_NE(second.find("\"seconds_alive\": 1.235,"), std::string::npos) << second;
  EXPECT_NE(second.find("\"signal\": 9,"), std::string::npos) << second;
  EXPECT_NE(second.find("\"tripped\": true"), std::string::npos) << second;
}

TEST(Breaker, AnOpenKindFilesFurtherDeathsButCallsBackOnce) {
  Fixture f;
  auto& log = CapturedLog::get();
  log.clear();
  std::vector<ChildKind> trips;
  f.breaker.with_on_trip([&](ChildKind k) { trips.push_back(k); });

  EXPECT_TRUE(f.breaker.record_unasked(ChildKind::Engine, died_after(10s)));
  f.clock->advance(2s);
  EXPECT_TRUE(f.breaker.record_unasked(ChildKind::Engine, died_after(5min)));
  EXPECT_EQ(trips, std::vector<ChildKind>{ChildKind::Engine});
  EXPECT_EQ(incident_names(f.dir).size(), 2u);
  EXPECT_NE(file_text(f.dir / "incident-20250314T091504Z.json").find("\"tripped\": true"), std::string::npos);
  EXPECT_TRUE(
      log.has("WARN qarn_engine_proto::breaker: engine corvane-engine died without the app asking after "
              "10.0 s (exit code Some(3), signal None); the breaker is open, so it is not started again "
              "until Try again"))
      << ::testing::PrintToString(log.lines());
}

TEST(Breaker, KindsTripApartAndResetClosesBoth) {
  Fixture f;
  auto& log = CapturedLog::get();
  log.clear();
  f.breaker.record_unasked(ChildKind::AgentCli, died_after(1s));
  EXPECT_TRUE(f.breaker.is_open(ChildKind::AgentCli));
  EXPECT_FALSE(f.breaker.is_open(ChildKind::Engine));
  EXPECT_TRUE(f.breaker.any_open());
  EXPECT_TRUE(f.breaker.check(ChildKind::Engine).has_value());
  auto refused = f.breaker.check(ChildKind::AgentCli);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ChildKind::AgentCli);
  EXPECT_EQ(refused.error().message(),
            "Something on this PC stopped part of the app. On a work computer that is usually security software. "
            "Ask IT, then press Try again.");

  f.breaker.record_unasked(ChildKind::Engine, died_after(5min));  // one old death: stays closed
  f.breaker.reset();
  EXPECT_FALSE(f.breaker.any_open());
  EXPECT_FALSE(f.breaker.take_notice());  // the notice is gone after Try again
  EXPECT_TRUE(log.has("INFO qarn_engine_proto::breaker: child-process breaker reset (Try again)"));
  // The engine's earlier death was forgotten, so one more old death does not trip.
  EXPECT_FALSE(f.breaker.record_unasked(ChildKind::Engine, died_after(5min)));
}

TEST(Breaker, AnUnwritableIncidentFolderOnlyWarns) {
  TempDir tmp;
  auto blocked = tmp.path() / "logs";
  { std::ofstream(blocked) << "a file where the folder should be"; }
  auto& log = CapturedLog::get();
  log.clear();
  Breaker breaker(blocked / "inner", std::make_shared<ManualClock>());
  bool called = false;
  breaker.with_on_trip([&](ChildKind) { called = true; });
  EXPECT_TRUE(breaker.record_unasked(ChildKind::Engine, died_after(1s)));
  EXPECT_TRUE(called);
  EXPECT_TRUE(log.has("cannot write an incident file in " + (blocked / "inner").string() + ": "));
}

TEST(Death, ReadsTheWaitStatusAndTheProcessName) {
  struct Case {
    std::string program;
    std::optional<int> status;
    std::string process;
    std::optional<std::int64_t> exit_code;
    std::optional<std::int32_t> signal;
  };
  const Case cases[] = {
      {"/usr/bin/corvane-engine", 3 << 8, "corvane-engine", 3, std::nullopt},
      {"C:\\tools\\engine.exe", 9, "engine.exe", std::nullopt, 9},
      {"engine", 0, "engine", 0, std::nullopt},
      {"/opt/", std::nullopt, "unknown", std::nullopt, std::nullopt},
      {"", 0x7f, "unknown", std::nullopt, std::nullopt},  // stopped, neither exited nor killed
  };
  for (const auto& c : cases) {
    Death d = Death::from(c.program, c.status, 1s);
    EXPECT_EQ(d.process, c.process) << c.program;
    EXPECT_EQ(d.exit_code, c.exit_code) << c.program;
    EXPECT_EQ(d.signal, c.signal) << c.program;
  }
}

TEST(UtcStamp, WritesCompactUtcAndClampsBefore1970) {
  using std::chrono::system_clock;
  EXPECT_EQ(utc_stamp(system_clock::time_point(std::chrono::seconds(1741943702))), "20250314T091502Z");
  EXPECT_EQ(utc_stamp(system_clock::time_point(std::chrono::milliseconds(1741943702999))), "20250314T091502Z");
  EXPECT_EQ(utc_stamp(system_clock::time_point(std::chrono::seconds(0))), "19700101T000000Z");
  EXPECT_EQ(utc_stamp(system_clock::time_point(std::chrono::seconds(-86400))), "19700101T000000Z");
}

}  // namespace
}  // namespace qarn_engine_proto
