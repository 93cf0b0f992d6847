// Set-up strings as the user pastes them: both kinds written and read back,
// white space a mail program put in, and every sentence for text that does
// not serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/setup_string.hpp"

namespace qarn_sync::setup_string_test {
namespace {

using namespace qarn_sync::setup_string;

const std::string kInviteId(43, 'x');

std::string with_body(std::string_view json) { return "orvek-sync:1:" + to_base64url(crypto::bytes_of(json)); }

std::string key_text(std::size_t bytes) { return to_base64url(std::vector<std::uint8_t>(bytes, 7)); }

std::string parse_error(std::string_view text) {
  auto parsed = parse(text);
  return parsed ? "parsed" : parsed.error().message();
}

qarn_core::Key sample_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(200 - i);
  return qarn_core::Key(bytes);
}

TEST(SetupString, BothKindsComeBackFromTheirTextAcrossPastedLineBreaks) {
  const std::string setup_text =
      encode(setup_string::Setup{.relay_url = "https://Relay.Example.com/", .device_id = "laptop-1", .token = Token("tok en")});
  ASSERT_TRUE(setup_text.starts_with(kPrefix));
  // Broken by a mail program, indented, with a no-break space.
  std::string pasted = "  " + setup_text.substr(0, 20) + "\r\n\t" + setup_text.substr(20, 9) + "\u00a0" +
                       setup_text.substr(29) + "\n";
  auto setup = parse(pasted);
  ASSERT_TRUE(setup) << setup.error().message();
  const auto& read = std::get<setup_string::Setup>(*setup);
  EXPECT_EQ(read.relay_url, "https://relay.example.com");
  EXPECT_EQ(read.device_id, "laptop-1");
  EXPECT_EQ(read.token.text(), "tok en");

  const std::string invite_text =
      encode(Invite{.relay_url = "http://127.0.0.1:8443", .invite_id = qarn_core::Secret(kInviteId),
                    .invite_key = sample_key()});
  auto invite = parse(invite_text.substr(0, 30) + "\n" + invite_text.substr(30));
  ASSERT_TRUE(invite) << invite.error().message();
  const auto& opened = std::get<Invite>(*invite);
  EXPECT_EQ(opened.relay_url, "http://127.0.0.1:8443");
  EXPECT_EQ(opened.invite_id.text(), kInviteId);
  EXPECT_TRUE(opened.invite_key == sample_key());
}

TEST(SetupString, TheWriterSortsItsKeysAndTheReaderTakesAnyOrderAndPadding) {
  const std::string text = encode(setup_string::Setup{.relay_url = "https://r.example", .device_id = "d1", .token = Token("t")});
  auto body = b64url(std::string_view(text).substr(kPrefix.size()));
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), R"({"d":"d1","k":"t","t":"setup","u":"https://r.example"})");

  // Keys out of order, one unknown, the body with "=" padding.
  const std::string json = R"({"u":"https://r.example","x":12,"t":"setup","k":"t","d":"d1"})";
  const std::string padded = "orvek-sync:1:" + to_base64(crypto::bytes_of(json));
  std::string url_safe = padded;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  ASSERT_NE(url_safe.find('='), std::string::npos);
  EXPECT_EQ(parse_error(url_safe), "parsed");
}

struct Refused {
  std::string what;
  std::string text;
  std::string_view sentence;
};

TEST(SetupString, TextThatDoesNotServeGetsItsSentence) {
  const std::string good_invite = R"(","t":"invite","u":"https://r.example"})";
  const std::string standard_alphabet =
      "orvek-sync:1:" + to_base64(crypto::bytes_of(R"({"d":"??>","k":"t","t":"setup","u":"https://r.example"})"));
  ASSERT_TRUE(standard_alphabet.find_first_of("+/") != std::string::npos);
  const std::vector<Refused> cases = {
      {"too short", "orvek-syn", kNotOne},
      {"capital prefix", "ORVEK-SYNC:1:" + with_body(R"({})").substr(13), kNotOne},
      {"a newer version", "orvek-sync:2:x", kNewerVersion},
      {"no version at all", "orvek-sync:abcdef", kNotOne},
      {"body not base64url", "orvek-sync:1:***", kNotOne},
      {"standard alphabet", standard_alphabet, kNotOne},
      {"body not JSON", with_body("not json"), kNotOne},
      {"no address", with_body(R"({"t":"setup","d":"a","k":"b"})"), kNotOne},
      {"address not https", with_body(R"({"t":"setup","d":"a","k":"b","u":"ftp://x"})"),
       "The sync server address must start with https://."},
      {"no kind", with_body(R"({"d":"a","k":"b","u":"https://r.example"})"), kNotOne},
      {"kind in capitals", with_body(R"({"t":"Setup","d":"a","k":"b","u":"https://r.example"})"), kNewerVersion},
      {"invite id of 42", with_body(R"({"i":")" + std::string(42, 'a') + R"(","k":")" + key_text(32) + good_invite),
       kInviteIncomplete},
      {"invite key of 31 bytes", with_body(R"({"i":")" + kInviteId + R"(","k":")" + key_text(31) + good_invite),
       kInviteIncomplete},
      {"invite without key", with_body(R"({"i":")" + kInviteId + good_invite), kInviteIncomplete},
      {"no device id", with_body(R"({"t":"setup","k":"b","u":"https://r.example"})"), kNotOne},
      {"device id of 65", with_body(R"({"t":"setup","d":")" + std::string(65, 'd') + R"(","k":"b","u":"https://r.example"})"),
       kDeviceIdUnusable},
      {"device id with a space inside", with_body(R"({"t":"setup","d":"a b","k":"b","u":"https://r.example"})"),
       kDeviceIdUnusable},
      {"token of spaces", with_body(R"({"t":"setup","d":"a","k":"  ","u":"https://r.example"})"), kTokenUnusable},
      {"no token", with_body(R"({"t":"setup","d":"a","u":"https://r.example"})"), kTokenUnusable},
      {"token of 513", with_body(R"({"t":"setup","d":"a","k":")" + std::string(513, 'k') + R"(","u":"https://r.example"})"),
       kTokenUnusable},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.sentence) << c.what;
}

TEST(SetupString, ADeviceIdOf64IsKeptAndSpacesAroundItAreNot) {
  const std::string id(64, 'd');
  auto parsed = parse(with_body(R"({"t":"setup","d":" )" + id + R"(  ","k":" tok ","u":"https://r.example"})"));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(std::get<setup_string::Setup>(*parsed).device_id, id);
  EXPECT_EQ(std::get<setup_string::Setup>(*parsed).token.text(), "tok");
}

}  // namespace
}  // namespace qarn_sync::setup_string_test
