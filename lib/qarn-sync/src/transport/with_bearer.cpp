// The account token on the way out, and out of the way back: a server that
// echoes the token (in an error text, say) must not put it into a log line,
// an error or the screen.
#include <sodium.h>

#include "qarn_support/utf8.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync {

void scrub(std::string& body, std::string_view token) {
  if (token.empty() || body.size() < token.size()) return;
  if (body.find(token) == std::string::npos) return;
  std::string text = qarn_support::lossy_utf8(body, qarn_support::Replacement::maximal_subpart);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
    out.append(text, from, at - from);
    out.append(kRedacted);
    from = at + token.size();
  }
  out.append(text, from);
  sodium_memzero(body.data(), body.size());
  sodium_memzero(text.data(), text.size());
  body = std::move(out);
}

qarn_core::Awaitable<Result<Response>> WithBearer::send(Request request) {
  auto asked = source_->bearer();
  auto token = co_await std::move(asked);
  if (!token) co_return std::unexpected(std::move(token).error());
  request.bearer.emplace(token->text());  // the earlier value is wiped as it goes
  auto sent = inner_->send(std::move(request));
  auto reply = co_await std::move(sent);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  scrub(reply->body, token->text());
  co_return std::move(*reply);
}

}  // namespace qarn_sync
