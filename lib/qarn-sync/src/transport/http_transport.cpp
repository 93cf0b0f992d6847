#include "qarn_sync/http_transport.hpp"

#include "qarn_support/blocking.hpp"
#include "transport/http_client.hpp"

namespace qarn_sync {
namespace {

// The host of a checked address ("https://host:port/path"), without the
// brackets of an IPv6 address, as libcurl names it in its failure texts.
std::string host_of(const std::string& base) {
  auto start = base.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string authority = base.substr(start, base.find('/', start) - start);
  if (authority.starts_with('[')) return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

HttpTransport::HttpTransport(std::string base, std::shared_ptr<Client> client)
    : base_(std::move(base)), client_(std::move(client)) {}

HttpTransport::~HttpTransport() = default;

std::size_t HttpTransport::idle_connection_slots() const { return client_->connections().idle(); }

Result<std::shared_ptr<HttpTransport>> HttpTransport::make(std::string_view address,
                                                           std::optional<std::filesystem::path> ca) {
  auto base = QARN_TRY(check_relay_url(address));
  auto client = QARN_TRY(Client::create(std::move(ca)));
  return std::shared_ptr<HttpTransport>(new HttpTransport(std::move(base), std::move(client)));
}

Result<std::shared_ptr<HttpTransport>> HttpTransport::create(std::string_view address) {
  return make(address, std::nullopt);
}

Result<std::shared_ptr<HttpTransport>> HttpTransport::trusting(std::string_view address,
                                                               std::filesystem::path ca_file) {
  return make(address, std::move(ca_file));
}

qarn_core::Awaitable<Result<Response>> HttpTransport::send(Request request) {
  std::string url = base_ + request.path;
  auto exchange = std::make_shared<http::Exchange>(client_, std::move(url), host_of(base_), std::move(request));
  // A cancelled caller stops the transfer in flight: stopping sync never
  // waits out a long poll.
  std::shared_ptr<qarn_support::StoppableWork> work = exchange;
  auto running = qarn_support::run_stoppable(std::move(work));
  auto thrown = co_await std::move(running);
  if (thrown || !exchange->result) co_return std::unexpected(SyncError::unreachable("the HTTP client failed"));
  co_return std::move(*exchange->result);
}

}  // namespace qarn_sync
