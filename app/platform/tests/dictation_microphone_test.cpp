// Dictation's microphone permission against a private sound server: granted
// while the server lets this program in, denied when it refuses it (a
// loopback entrance that admits only clients holding its cookie).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "corvane/platform/pulse_host.hpp"
#include "pulse_server.hpp"
#include "qarn_dictation/permission.hpp"

namespace corvane::platform {
namespace {

using qarn_audio::testing::PulseServer;
using qarn_dictation::permission::Access;

// A loopback port nothing listens on just now.
int dictation_free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

void write_dictation_cookie(const std::filesystem::path& path, unsigned seed) {
  std::mt19937 bytes(seed);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 256; ++i) out.put(static_cast<char>(bytes() & 0xff));
}

TEST(DictationMicrophonePulse, IsGrantedUnlessTheServerRefusesThisProgram) {
  PulseServer server;
  ASSERT_TRUE(server.ready());
  auto host = pulse_host();
  EXPECT_EQ(qarn_dictation::permission::microphone(*host), Access::Granted);

  const auto server_cookie = server.dir() / "server.cookie";
  const auto our_cookie = server.dir() / "our.cookie";
  write_dictation_cookie(server_cookie, 1);
  write_dictation_cookie(our_cookie, 2);
  const int port = dictation_free_loopback_port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(PulseServer::pactl("load-module module-native-protocol-tcp listen=127.0.0.1 port=" +
                                 std::to_string(port) + " auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=" +
                                 server_cookie.string()));
  const std::string previous_server = std::getenv("PULSE_SERVER");
  ::setenv("PULSE_SERVER", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("PULSE_COOKIE", our_cookie.c_str(), 1);
  EXPECT_EQ(qarn_dictation::permission::microphone(*host), Access::Denied);
  ::setenv("PULSE_SERVER", previous_server.c_str(), 1);
  ::unsetenv("PULSE_COOKIE");
  EXPECT_EQ(qarn_dictation::permission::microphone(*host), Access::Granted);
}

}  // namespace
}  // namespace corvane::platform
