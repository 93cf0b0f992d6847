// Who opened the other end of a loopback connection. The media server
// listens on the loopback address, where every user of the computer can
// reach it; the kernel's socket diagnostics name the user that owns each
// socket, so the server can let go at once of a connection another user
// made, before it reads a byte of it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <system_error>

namespace corvane::platform {

// The user owning the peer socket of `connected`, a TCP socket between two
// IPv4 loopback addresses. `std::errc::no_such_file_or_directory`: the peer
// is gone already (it closed or reset the connection), so no user owns it;
// other errors: the kernel could not say.
std::expected<uid_t, std::error_code> loopback_peer_owner(int connected);

}  // namespace corvane::platform
