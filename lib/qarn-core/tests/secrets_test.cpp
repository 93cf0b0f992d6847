#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>

#include "file_text.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "test_support.hpp"

namespace qarn_core {
namespace {

using qarn_test::file_text;

using testing::TempDir;

const char* const kNameSentence = "A secret name may use only letters, digits, dot, dash and underscore.";

TEST(Secrets, StoredSecretReadsBackFromAPrivateSealedFile) {
  TempDir dir;
  EXPECT_FALSE(secrets::get(dir.path(), "openai").value().has_value());
  // Looking up a missing secret does not make the secrets key.
  EXPECT_FALSE(std::filesystem::exists(dir / "keys"));

  const std::string text = "sk-live-ünïcode-123";
  ASSERT_TRUE(secrets::set(dir.path(), "openai", text));
  auto path = dir / "secrets/openai.secret";
  auto stored = file_text(path);
  EXPECT_EQ(stored.size(), 24 + text.size() + 16);
  EXPECT_EQ(stored.find("sk-live"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto got = secrets::get(dir.path(), "openai");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->text(), text);

  // A new nonce for every write: the same text stored again seals differently.
  ASSERT_TRUE(secrets::set(dir.path(), "openai", text));
  EXPECT_NE(file_text(path), stored);
  EXPECT_EQ((*secrets::get(dir.path(), "openai").value()).text(), text);

  // The empty text is a secret too.
  ASSERT_TRUE(secrets::set(dir.path(), "empty", ""));
  EXPECT_EQ(file_text(dir / "secrets/empty.secret").size(), 40u);
  EXPECT_EQ((*secrets::get(dir.path(), "empty").value()).text(), "");
  // Only the two secrets remain; no temporary files.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "secrets")) ++files;
  EXPECT_EQ(files, 2u);
}

TEST(Secrets, FileUnderAnotherNameOrDamagedDoesNotOpen) {
  TempDir dir;
  ASSERT_TRUE(secrets::set(dir.path(), "anthropic", "key-a"));
  ASSERT_TRUE(secrets::set(dir.path(), "account-token", "token-b"));
  std::filesystem::copy_file(dir / "secrets/anthropic.secret", dir / "secrets/account-token.secret",
                             std::filesystem::copy_options::overwrite_existing);
  auto got = secrets::get(dir.path(), "account-token");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), SecretError::Kind::Unreadable);
  EXPECT_EQ(got.error().message(), "The saved secret account-token could not be opened. Save it again.");

  // Damaged and truncated files give the same sentence, never a wrong text.
  auto sealed = file_text(dir / "secrets/anthropic.secret");
  const std::string damaged[] = {
      sealed.substr(0, sealed.size() - 1) + static_cast<char>(sealed.back() ^ 1),
      sealed.substr(0, 39),
      sealed.substr(0, 10),
      "",
  };
  for (const auto& bytes : damaged) {
    std::ofstream(dir / "secrets/anthropic.secret", std::ios::binary | std::ios::trunc) << bytes;
    auto broken = secrets::get(dir.path(), "anthropic");
    ASSERT_FALSE(broken) << bytes.size();
    EXPECT_EQ(broken.error().message(), "The saved secret anthropic could not be opened. Save it again.");
  }

  // Without its secrets key a file does not open, and reading makes none.
  std::filesystem::remove(KeyStore(dir.path()).key_path(KeyKind::Secrets));
  EXPECT_EQ(secrets::get(dir.path(), "anthropic").error().kind(), SecretError::Kind::Unreadable);
  EXPECT_FALSE(std::filesystem::exists(KeyStore(dir.path()).key_path(KeyKind::Secrets)));

  // Another device's secrets key cannot open the file either.
  ASSERT_TRUE(secrets::set(dir.path(), "anthropic", "key-a"));
  std::array<std::uint8_t, kKeyBytes> other{};
  other.fill(3);
  ASSERT_TRUE(KeyStore(dir.path()).replace(KeyKind::Secrets, other));
  EXPECT_EQ(secrets::get(dir.path(), "anthropic").error().kind(), SecretError::Kind::Unreadable);
}

TEST(Secrets, OpenedBytesThatAreNotUtf8AreRefused) {
  TempDir dir;
  ASSERT_TRUE(secrets::set(dir.path(), "bin", std::string("\xff\xfe", 2)));
  auto got = secrets::get(dir.path(), "bin");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), SecretError::Kind::Unreadable);
}

TEST(Secrets, BadNamesAreRefusedBeforeAnyFileIsTouched) {
  TempDir dir;
  const std::string names[] = {"", ".x", "..", "a/b", "../outside", "a b", "tab\t", std::string(201, 'a'),
                               "naïve", std::string("nul\0x", 5)};
  for (const auto& name : names) {
    auto set = secrets::set(dir.path(), name, "v");
    ASSERT_FALSE(set) << name;
    EXPECT_EQ(set.error().kind(), SecretError::Kind::BadName);
    EXPECT_EQ(set.error().message(), kNameSentence);
    auto got = secrets::get(dir.path(), name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), kNameSentence);
    auto removed = secrets::remove(dir.path(), name);
    ASSERT_FALSE(removed) << name;
    EXPECT_EQ(removed.error().message(), kNameSentence);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  for (const auto& name : {std::string("a"), std::string(200, 'z'), std::string("A.b-c_9")}) {
    ASSERT_TRUE(secrets::set(dir.path(), name, "v")) << name;
    EXPECT_TRUE(secrets::get(dir.path(), name).value().has_value());
  }
}

TEST(Secrets, RemoveTellsWhetherThereWasASecret) {
  TempDir dir;
  EXPECT_EQ(secrets::remove(dir.path(), "gone").value(), false);
  ASSERT_TRUE(secrets::set(dir.path(), "gone", "v"));
  EXPECT_EQ(secrets::remove(dir.path(), "gone").value(), true);
  EXPECT_FALSE(secrets::get(dir.path(), "gone").value().has_value());
  EXPECT_EQ(secrets::remove(dir.path(), "gone").value(), false);
}

TEST(Secrets, UnusableSecretsKeyIsReportedWithoutTheSecret) {
  TempDir dir;
  ASSERT_TRUE(secrets::set(dir.path(), "name", "hunter2"));
  auto key_path = KeyStore(dir.path()).key_path(KeyKind::Secrets);
  ::chmod(key_path.c_str(), 0644);
  auto got = secrets::get(dir.path(), "name");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), SecretError::Kind::KeyUnusable);
  EXPECT_EQ(got.error().message(), "The secrets key could not be used: key store error: " + key_path.string() +
                                       " is readable by group or other (mode 644); run chmod 600 on it.");
  // The key is loaded before a file too short for its tag is judged.
  std::ofstream(dir / "secrets/name.secret", std::ios::binary | std::ios::trunc) << std::string(30, 'x');
  EXPECT_EQ(secrets::get(dir.path(), "name").error().kind(), SecretError::Kind::KeyUnusable);
  auto set = secrets::set(dir.path(), "name", "hunter3");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), SecretError::Kind::KeyUnusable);
  EXPECT_EQ(set.error().message().find("hunter"), std::string::npos);
}

TEST(Secrets, FailedStoreKeepsTheOldValueAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(secrets::set(dir.path(), "keep", "old"));
  // A file size limit makes the write of the longer sealing fail part-way,
  // as a full disk would, whatever rights the test runs with.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto set = secrets::set(dir.path(), "keep", std::string(100, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), SecretError::Kind::FileFailed);
  EXPECT_EQ(set.error().message(), "Could not store the secret: File too large.");
  EXPECT_EQ((*secrets::get(dir.path(), "keep").value()).text(), "old");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "secrets")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Secrets, FileFailuresNameTheVerbAndLeaveNoTemporaryFile) {
  TempDir dir;
  // A folder where the secret's file belongs cannot be read, replaced or
  // deleted as a file.
  std::filesystem::create_directories(dir / "secrets/blocked.secret/inside");
  EXPECT_EQ(secrets::get(dir.path(), "blocked").error().message(), "Could not read the secret: Is a directory.");
  auto set = secrets::set(dir.path(), "blocked", "v");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), SecretError::Kind::FileFailed);
  EXPECT_TRUE(set.error().message().starts_with("Could not store the secret: ")) << set.error().message();
  EXPECT_EQ(secrets::remove(dir.path(), "blocked").error().message(), "Could not delete the secret: Is a directory.");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "secrets")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Secrets, ApiKeyNameIsHexOfTheLowerCasedProvider) {
  struct Case {
    std::string provider;
    std::string name;
  };
  const Case cases[] = {
      {"", "api-key-"},
      {"openai", "api-key-6f70656e6169"},
      {"OpenAI", "api-key-6f70656e6169"},
      {"ÄB", "api-key-c3a462"},  // ä is c3 a4 in UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(secrets::api_key_name(c.provider), c.name) << c.provider;
  EXPECT_TRUE(secrets::is_valid_name(secrets::api_key_name(std::string(96, 'x'))));
  EXPECT_FALSE(secrets::is_valid_name(secrets::api_key_name(std::string(97, 'x'))));
}

}  // namespace
}  // namespace qarn_core
