#include "qarn_agent/runner.hpp"

#include <mutex>

#include "qarn_support/utf8.hpp"

namespace qarn_agent {

McpLaunch McpLaunch::with_claim(std::string claim_token) const {
  McpLaunch copy = *this;
  copy.claim = std::move(claim_token);
  return copy;
}

std::vector<std::string> McpLaunch::args(std::string_view agent_name) const {
  std::vector<std::string> out{"mcp", "--agent", std::string(agent_name)};
  if (data_dir) {
    out.emplace_back("--data-dir");
    out.push_back(qarn_support::lossy_utf8(data_dir->native()));
  }
  if (claim) {
    out.emplace_back("--claim");
    out.push_back(*claim);
  }
  return out;
}

void Tail::push_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  text.append(line);
  text.push_back('\n');
  if (text.size() - 1 < limit) return;
  // Never split a character: the cut moves forward past continuation bytes.
  std::size_t cut = text.size() - limit;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  text.erase(0, cut);
}

struct CancelToken::State {
  std::mutex mutex;
  bool cancelled = false;
  std::vector<std::function<void()>> callbacks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken CancelToken::child() const {
  CancelToken made;
  // The parent holds the child only weakly: a finished run's token goes.
  on_cancel([weak = std::weak_ptr<State>(made.state_)] {
    if (auto state = weak.lock()) CancelToken(std::move(state)).cancel();
  });
  return made;
}

void CancelToken::cancel() const {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  for (auto& callback : callbacks) callback();
}

bool CancelToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void CancelToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

}  // namespace qarn_agent
