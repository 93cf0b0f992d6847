#include "qarn_audio/permission.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "qarn_log/panic.hpp"

namespace qarn_audio::permission {

TapWatch TAP_WATCH;

namespace {
constexpr std::uint64_t kWarnAfterMs = 20'000;
}

std::string_view to_text(MicAccess access) {
  switch (access) {
    case MicAccess::NotDetermined: return "not_determined";
    case MicAccess::Restricted: return "restricted";
    case MicAccess::Denied: return "denied";
    case MicAccess::Authorized: return "authorized";
  }
  return "not_determined";
}

MicAccess mic_access(device_layer::Host& host) {
  return host.refuses_recording() ? MicAccess::Denied : MicAccess::Authorized;
}

void request_mic_access(std::shared_ptr<device_layer::Host> host, std::function<void(bool granted)> on_answer) {
  // Nothing to ask the person here: the answer is what the server does.
  auto thread = qarn_log::spawn_named("qarn-mic-access", [host = std::move(host), on_answer = std::move(on_answer)] {
    on_answer(mic_access(*host) == MicAccess::Authorized);
  });
  thread.detach();
}

std::uint64_t mono_ms() {
  static const auto epoch = std::chrono::steady_clock::now();
  auto since = std::chrono::steady_clock::now() - epoch;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void TapWatch::begin() {
  if (watchers.fetch_add(1) == 0) {
    heard.store(false, std::memory_order_relaxed);
    last_sound_ms.store(mono_ms());
  }
}

void TapWatch::sound() {
  std::uint64_t now = mono_ms();
  std::uint64_t seen = last_sound_ms.load(std::memory_order_relaxed);
  while (seen < now && !last_sound_ms.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  heard.store(true, std::memory_order_relaxed);
}

void TapWatch::end() {
  std::uint32_t n = watchers.load();
  while (n > 0 && !watchers.compare_exchange_weak(n, n - 1)) {
  }
}

std::optional<std::pair<std::uint64_t, bool>> system_audio_silence() {
  if (TAP_WATCH.watchers.load() == 0) return std::nullopt;
  std::uint64_t now = mono_ms();
  std::uint64_t last = TAP_WATCH.last_sound_ms.load();
  return std::pair{last > now ? 0 : now - last, TAP_WATCH.heard.load(std::memory_order_relaxed)};
}

bool other_process_output_running(device_layer::Host& host) {
  auto own = static_cast<std::uint32_t>(getpid());
  auto clients = host.playing();
  return std::any_of(clients.begin(), clients.end(), [own](const auto& c) { return c.pid != own; });
}

bool should_warn_system_audio(std::uint64_t silent_ms, bool suppress_a, std::uint64_t other_output_ms,
                              bool suppress_b) {
  return std::min(silent_ms, other_output_ms) >= kWarnAfterMs && !suppress_a && !suppress_b;
}

}  // namespace qarn_audio::permission
