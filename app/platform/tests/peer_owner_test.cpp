#include "../src/peer_owner.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

// A loopback socket listening on a port of its own, closed with it.
struct Listening {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {.s_addr = htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
  Listening() {
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      ADD_FAILURE() << "no loopback listener";
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening() { ::close(fd); }
};

// A peer that closed its end normally or reset it has no owner any more:
// it is gone, not a connection of root's.
TEST(PeerOwner, NamesTheUserOfALiveConnectionAndNoOneForOneThatIsGone) {
  const Listening listening;
  enum class End { Open, Closed, Reset };
  for (const End end : {End::Open, End::Closed, End::Reset}) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&listening.at), sizeof listening.at), 0);
    if (end == End::Reset) {
      const linger abort{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (end != End::Open) ::close(client);
    const int accepted = ::accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const auto owner = loopback_peer_owner(accepted);
    if (end == End::Open) {
      ASSERT_TRUE(owner.has_value()) << owner.error().message();
      EXPECT_EQ(*owner, ::geteuid());
      ::close(client);
    } else {
      const char* what = end == End::Closed ? "closed" : "reset";
      if (owner) {
        ADD_FAILURE() << what << ": owned by user " << *owner;
      } else {
        EXPECT_TRUE(owner.error() == std::errc::no_such_file_or_directory) << what << ": " << owner.error().message();
      }
    }
    ::close(accepted);
  }
}

}  // namespace
}  // namespace corvane::platform
