// The runner's relay request and pause. Both look at the gate every half
// second, so a recording that starts abandons a part upload or ends a pause
// within half a second, and the job waits queued until transfers may run.
#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "qarn_support/race_operators.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blobs {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::milliseconds kGateLook{500};
constexpr std::chrono::seconds kDeleteTimeout{60};

// Ends once the halt holds, looking every half second; a request racing it
// is abandoned then.
asio::awaitable<void> until_held(Halt halt) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kGateLook);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (halt.holds()) co_return;
  }
}

}  // namespace

qarn_core::Awaitable<Step<Response>> BlobJobs::send(Method method, std::string path, std::optional<std::string> body,
                                                    std::chrono::milliseconds timeout) {
  using namespace qarn_support::race_operators;
  const auto watched = halt();
  if (watched.holds()) co_return std::unexpected(Stop::held());
  Request request{.method = method, .path = std::move(path), .body = std::move(body), .timeout = timeout};
  if (!token_.empty()) request.bearer.emplace(token_.text());
  auto sending = transport_->send(std::move(request));
  auto holding = until_held(watched);
  auto won = co_await (std::move(sending) || std::move(holding));
  if (won.index() == 1) co_return std::unexpected(Stop::held());
  auto reply = std::move(std::get<0>(won));
  if (!reply) co_return std::unexpected(Stop::of(std::move(reply).error()));
  co_return std::move(*reply);
}

qarn_core::Awaitable<Step<void>> BlobJobs::wait(std::chrono::milliseconds duration) {
  const auto deadline = clock_->now() + duration;
  for (;;) {
    if (halt().holds()) co_return std::unexpected(Stop::held());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_->now());
    if (left <= std::chrono::milliseconds::zero()) co_return Step<void>{};
    auto sleeping = clock_->sleep(std::min(left, kGateLook));
    co_await std::move(sleeping);
  }
}

qarn_core::Awaitable<Step<void>> BlobJobs::delete_remote(std::string blob_id) {
  // Ids that are no ULID were never sent, and must not become a path.
  if (!is_ulid(blob_id)) co_return Step<void>{};
  auto sending = send(Method::Delete, fmt::format("/v1/blobs/{}", blob_id), std::nullopt, kDeleteTimeout);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent).error());
  if ((sent->status >= 200 && sent->status < 300) || sent->status == 404) co_return Step<void>{};
  co_return std::unexpected(refusal(sent->status, sent->body));
}

}  // namespace qarn_sync::blobs
