#include "qarn_engine_proto/breaker.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "qarn_log/log.hpp"

namespace qarn_engine_proto {
namespace {

constexpr std::string_view kBreakerLogTarget = "qarn_engine_proto::breaker";
constexpr int kMaxNumberedIncidents = 999;

std::string optional_text(const auto& value) { return value ? fmt::format("Some({})", *value) : std::string("None"); }

double seconds_of(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Time alive in seconds rounded to milliseconds; nlohmann writes whole
// numbers with ".0", which keeps the value a float for readers.
double seconds_alive_field(std::chrono::nanoseconds alive) { return std::round(seconds_of(alive) * 1000.0) / 1000.0; }

std::string incident_text(ChildKind kind, const Death& death, bool open) {
  nlohmann::ordered_json j;
  j["exit_code"] = death.exit_code ? nlohmann::ordered_json(*death.exit_code) : nlohmann::ordered_json(nullptr);
  j["kind"] = std::string(child_kind_text(kind));
  j["process"] = death.process;
  j["seconds_alive"] = seconds_alive_field(death.alive);
  j["signal"] = death.signal ? nlohmann::ordered_json(*death.signal) : nlohmann::ordered_json(nullptr);
  j["tripped"] = open;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Creates the file only when no file of that name exists, so two deaths in one
// second never overwrite each other's record.
std::error_code write_new_file(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::generic_category()};
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return ec;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::string_view child_kind_text(ChildKind kind) { return kind == ChildKind::Engine ? "engine" : "agent-cli"; }

std::string process_name(std::string_view program) {
  auto cut = program.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? program : program.substr(cut + 1);
  return name.empty() ? std::string("unknown") : std::string(name);
}

Death Death::from(std::string_view program, std::optional<int> wait_status, std::chrono::nanoseconds alive) {
  Death d;
  d.process = process_name(program);
  d.alive = alive;
  if (wait_status) {
    int low = *wait_status & 0x7f;
    if (low == 0)
      d.exit_code = (*wait_status >> 8) & 0xff;
    else if (low >= 1 && low <= 126)
      d.signal = low;
  }
  return d;
}

std::string utc_stamp(std::chrono::system_clock::time_point time) {
  auto secs = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  if (secs < 0) secs = 0;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

Breaker::Breaker(std::filesystem::path incident_dir, std::shared_ptr<const Clock> clock)
    : dir_(std::move(incident_dir)), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

void Breaker::with_on_trip(OnTrip on_trip) {
  std::lock_guard lock(mutex_);
  on_trip_ = std::move(on_trip);
}

bool Breaker::record_unasked(ChildKind kind, const Death& death) {
  const auto t = clock_->now();
  bool open = false;
  bool newly_tripped = false;
  OnTrip on_trip;
  {
    std::lock_guard lock(mutex_);
    State& s = state_of(kind);
    if (s.open) {
      open = true;
    } else {
      // A death at or beyond the window no longer counts; instants after t
      // (a clock that stepped back) have age zero and stay.
      while (!s.deaths.empty() && t > s.deaths.front() && t - s.deaths.front() >= kWindow) s.deaths.pop_front();
      s.deaths.push_back(t);
      if (death.alive < kMinLife || s.deaths.size() >= 2) {
        s.open = true;
        notice_ = true;
        open = newly_tripped = true;
      }
    }
    if (newly_tripped) on_trip = on_trip_;
  }

  qarn_log::warn(kBreakerLogTarget, "{} {} died without the app asking after {:.1f} s (exit code {}, signal {}){}",
                 child_kind_text(kind), death.process, seconds_of(death.alive), optional_text(death.exit_code),
                 optional_text(death.signal),
                 open ? "; the breaker is open, so it is not started again until Try again" : "");
  write_incident(kind, death, open);
  if (on_trip) on_trip(kind);
  return open;
}

void Breaker::write_incident(ChildKind kind, const Death& death, bool open) const {
  auto fail = [&](std::string_view why) {
    qarn_log::warn(kBreakerLogTarget, "cannot write an incident file in {}: {}", dir_.string(), why);
  };
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return fail(ec.message());

  const std::string text = incident_text(kind, death, open);
  const std::string stamp = utc_stamp(clock_->wall());
  for (int n = 0; n <= kMaxNumberedIncidents; ++n) {
    auto name = n == 0 ? fmt::format("incident-{}.json", stamp) : fmt::format("incident-{}-{}.json", stamp, n);
    ec = write_new_file(dir_ / name, text);
    if (!ec) return;
    if (ec != std::errc::file_exists) return fail(ec.message());
  }
  fail("too many incidents in one second");
}

qarn_support::Result<void, BreakerOpen> Breaker::check(ChildKind kind) const {
  if (is_open(kind)) return std::unexpected(BreakerOpen{kind});
  return {};
}

bool Breaker::is_open(ChildKind kind) const {
  std::lock_guard lock(mutex_);
  return state_of(kind).open;
}

bool Breaker::any_open() const { return is_open(ChildKind::Engine) || is_open(ChildKind::AgentCli); }

void Breaker::reset() {
  {
    std::lock_guard lock(mutex_);
    engine_ = State{};
    agent_cli_ = State{};
    notice_ = false;
  }
  qarn_log::info(kBreakerLogTarget, "child-process breaker reset (Try again)");
}

bool Breaker::take_notice() {
  std::lock_guard lock(mutex_);
  return std::exchange(notice_, false);
}

}  // namespace qarn_engine_proto
