#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "file_text.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/envelope.hpp"
#include "temp_dir.hpp"

namespace qarn_sync {
namespace {

constexpr std::string_view kFrameOpId = "01J5ZQ8Y3W2M4N6P7R8S9T0V1X";

std::string frame_header(std::string_view op_id, std::uint32_t index, std::uint32_t count) {
  std::string out(1, '\x02');
  out += op_id;
  for (auto value : {index, count})
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
  return out;
}

TEST(OpFrames, AnOpUpToTheLimitTravelsWholeUnderItsOwnId) {
  const std::string json(kMaxFrameJson, 'j');
  auto made = envelope::frames("any id at all", json);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 1u);
  EXPECT_EQ((*made)[0].id, "any id at all");
  EXPECT_EQ((*made)[0].bytes.text().size(), 204'801u);
  auto content = envelope::parse((*made)[0].bytes.text());
  ASSERT_TRUE(content);
  EXPECT_EQ(std::get<envelope::Whole>(*content).json, json);
}

TEST(OpFrames, ALongerOpIsCutIntoPiecesUnderTheIdsThatFollowIt) {
  const std::string json = std::string(kMaxFrameJson, 'a') + "b";
  auto made = envelope::frames(kFrameOpId, json);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 2u);
  EXPECT_EQ((*made)[0].id, "01J5ZQ8Y3W2M4N6P7R8S9T0V1Y");
  EXPECT_EQ((*made)[1].id, "01J5ZQ8Y3W2M4N6P7R8S9T0V1Z");
  std::string joined;
  for (std::uint32_t k = 0; k < 2; ++k) {
    auto content = envelope::parse((*made)[k].bytes.text());
    ASSERT_TRUE(content);
    const auto& piece = std::get<envelope::Piece>(*content);
    EXPECT_EQ(piece.op_id, kFrameOpId);
    EXPECT_EQ(piece.index, k);
    EXPECT_EQ(piece.count, 2u);
    EXPECT_EQ(envelope::piece_id(piece.op_id, piece.index), (*made)[k].id);
    joined += piece.bytes;
  }
  EXPECT_EQ(joined, json);
  EXPECT_EQ(std::get<envelope::Piece>(*envelope::parse((*made)[1].bytes.text())).bytes, "b");
}

TEST(OpFrames, LimitsOfCutting) {
  std::string json(kMaxPieces * kMaxFrameJson, 'x');
  auto most = envelope::frames(kFrameOpId, json);
  ASSERT_TRUE(most);
  EXPECT_EQ(most->size(), kMaxPieces);
  most->clear();

  json += 'x';
  auto too_large = envelope::frames(kFrameOpId, json);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(), "an op is too large to send");

  const std::string longer(kMaxFrameJson + 1, 'x');
  EXPECT_TRUE(envelope::frames("01J5ZQ8Y3W2M4N6P7R8S9T0VIX", "{}")) << "a whole op's id is not checked";
  EXPECT_EQ(envelope::frames("01J5ZQ8Y3W2M4N6P7R8S9T0VIX", longer).error().message(), "an op id is not a ULID");
  EXPECT_EQ(envelope::frames("7ZZZZZZZZZZZZZZZZZZZZZZZZZ", longer).error().message(), "an op id is too large to split");
}

TEST(OpFrames, ParseAcceptsOnlyTheTwoLayouts) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"\x01", true},
      {frame_header(kFrameOpId, 0, 1) + "x", true},
      {frame_header("01j5zq8y3w2m4n6p7r8s9t0v1x", 3, 1024) + "x", true},
      {"", false},
      {"\x03{}", false},
      {frame_header(kFrameOpId, 0, 1), false},  // 0x02 and 34 bytes: no piece
      {frame_header(kFrameOpId, 0, 0) + "x", false},
      {frame_header(kFrameOpId, 0, 1025) + "x", false},
      {frame_header(kFrameOpId, 2, 2) + "x", false},
      {frame_header("81J5ZQ8Y3W2M4N6P7R8S9T0V1X", 0, 1) + "x", false},
  };
  for (const auto& c : cases) {
    auto content = envelope::parse(c.bytes);
    EXPECT_EQ(content.has_value(), c.accepted) << c.bytes.size();
    if (!content) {
      EXPECT_EQ(content.error().message(), "a sealed op has an unknown layout");
    }
  }
  EXPECT_EQ(std::get<envelope::Whole>(*envelope::parse("\x01")).json, "");
}

// Another XChaCha20-Poly1305 implementation, Debian's python3-nacl, opens a
// frame sealed here under its id: the sealed layout is the standard one.
TEST(OpFrames, ASealedFrameOpensElsewhereWithItsIdAsAssociatedData) {
  qarn_test::TempDir dir("qarn-sync-frame");
  std::array<std::uint8_t, 32> key_bytes{};
  for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const qarn_core::Key key(key_bytes);
  auto made = envelope::frames(kFrameOpId, R"({"op":"é"})");
  ASSERT_TRUE(made);
  const auto& frame = (*made)[0];
  const auto sealed = crypto::seal(key, frame.bytes.bytes(), crypto::bytes_of(frame.id));
  std::ofstream(dir / "key", std::ios::binary).write(reinterpret_cast<const char*>(key_bytes.data()), 32);
  std::ofstream(dir / "sealed", std::ios::binary)
      .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
  const std::string script =
      "import sys\n"
      "from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt as open_\n"
      "d = sys.argv[1]\n"
      "key = open(d + '/key', 'rb').read()\n"
      "sealed = open(d + '/sealed', 'rb').read()\n"
      "plain = open_(sealed[24:], sys.argv[2].encode(), sealed[:24], key)\n"
      "open(d + '/plain', 'wb').write(plain)\n";
  std::ofstream(dir / "open.py") << script;
  const std::string command =
      "/usr/bin/python3 '" + (dir / "open.py").string() + "' '" + dir.path().string() + "' " + std::string(kFrameOpId);
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3-nacl is installed by scripts/setup";
  EXPECT_EQ(qarn_test::file_text(dir / "plain"), frame.bytes.text());
}

}  // namespace
}  // namespace qarn_sync
