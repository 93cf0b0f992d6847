// One look of a waiting device for its key: the connect's own device id,
// the service's key state for it, settled as a connect settles it.
#include "cloud/settle.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace qarn_sync::cloud {

qarn_core::Awaitable<Result<Connection>> poll_key(Cloud cloud) {
  // Without a connect in progress nothing is sent.
  auto read = [cloud] { return cloud.waiting_as(); };
  auto device_id = co_await client::blocking(std::move(read));
  if (!device_id) co_return std::unexpected(std::move(device_id.error()));
  auto asking = call(cloud, Method::Get, "/v1/keys/mine", std::nullopt);
  auto mine = co_await std::move(asking);
  if (!mine) co_return std::unexpected(std::move(mine.error()));
  if (mine->first != 200) co_return std::unexpected(refused(mine->first, mine->second));
  auto settling = settle(cloud, std::move(*device_id), std::move(mine->second));
  co_return co_await std::move(settling);
}

}  // namespace qarn_sync::cloud
