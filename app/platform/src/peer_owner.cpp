#include "peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::platform {
namespace {

std::unexpected<std::error_code> failure(int code) { return std::unexpected(std::error_code(code, std::generic_category())); }

// A netlink socket, closed on every path out.
struct Netlink {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  Netlink() = default;
  Netlink(const Netlink&) = delete;
  Netlink& operator=(const Netlink&) = delete;
  ~Netlink() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<uid_t, std::error_code> loopback_peer_owner(int connected) {
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t size = sizeof local;
  if (::getsockname(connected, reinterpret_cast<sockaddr*>(&local), &size) != 0) return failure(errno);
  size = sizeof peer;
  // Not connected: the peer reset the connection, and is gone.
  if (::getpeername(connected, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    return failure(errno == ENOTCONN ? ENOENT : errno);
  if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return failure(EAFNOSUPPORT);

  const Netlink netlink;
  if (netlink.fd < 0) return failure(errno);
  // The kernel answers at once; this only keeps a kernel that never does
  // from holding the server.
  const timeval patience{.tv_sec = 0, .tv_usec = 200'000};
  ::setsockopt(netlink.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

  // The peer socket is the one whose own end is the peer's address and
  // whose far end is ours.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 ask;
  } request{};
  request.head.nlmsg_len = sizeof request;
  request.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.head.nlmsg_flags = NLM_F_REQUEST;
  request.ask.sdiag_family = AF_INET;
  request.ask.sdiag_protocol = IPPROTO_TCP;
  request.ask.idiag_states = ~0U;
  request.ask.id.idiag_sport = peer.sin_port;
  request.ask.id.idiag_dport = local.sin_port;
  request.ask.id.idiag_src[0] = peer.sin_addr.s_addr;
  request.ask.id.idiag_dst[0] = local.sin_addr.s_addr;
  request.ask.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.ask.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return failure(errno);

  alignas(nlmsghdr) char answer[8192];
  const ssize_t got = ::recv(netlink.fd, answer, sizeof answer, 0);
  if (got < 0) return failure(errno);
  auto* head = reinterpret_cast<nlmsghdr*>(answer);
  auto left = static_cast<unsigned>(got);
  for (; NLMSG_OK(head, left); head = NLMSG_NEXT(head, left)) {
    if (head->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(head));
      return failure(error->error < 0 ? -error->error : EPROTO);
    }
    if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
    if (found->id.idiag_sport != peer.sin_port || found->id.idiag_dport != local.sin_port) continue;
    // A socket its program has closed (still closing, or in TIME_WAIT) is
    // no file any more, and the kernel names root as its owner: the peer is
    // gone.
    if (found->idiag_inode == 0) return failure(ENOENT);
    return found->idiag_uid;
  }
  return failure(ENOENT);
}

}  // namespace corvane::platform
