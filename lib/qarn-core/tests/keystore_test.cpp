#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <fstream>

#include "file_text.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "test_support.hpp"

namespace qarn_core {
namespace {

using qarn_test::file_text;

using testing::TempDir;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes, unsigned mode) {
  std::filesystem::create_directories(p.parent_path());
  ::chmod(p.parent_path().c_str(), 0700);
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

std::string as_string(const Key& key) { return {key.bytes().begin(), key.bytes().end()}; }

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeyStore, FirstUseCreatesPrivateFolderAndKeyThenReturnsTheSameKey) {
  TempDir dir;
  KeyStore store(dir.path());
  auto key = store.load_or_create(KeyKind::Voiceprints);
  ASSERT_TRUE(key) << key.error().message();

  auto path = dir / "keys/voiceprints.key";
  EXPECT_EQ(store.key_path(KeyKind::Voiceprints), path);
  EXPECT_EQ(mode_of(dir / "keys"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(file_text(path), as_string(*key));
  EXPECT_EQ(folder_entries(dir / "keys"), std::vector<std::string>{"voiceprints.key"});

  auto again = store.load_or_create(KeyKind::Voiceprints);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *key);
  // Another kind gets a key of its own.
  auto other = store.load_or_create(KeyKind::SyncDevice);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other == *key);
  EXPECT_TRUE(std::filesystem::exists(dir / "keys/sync-device.key"));
}

TEST(KeyStore, RefusesKeyReadableByGroupOrOtherAndLeavesItAlone) {
  TempDir dir;
  KeyStore store(dir.path());
  auto path = store.key_path(KeyKind::Sync);
  const std::string original(32, 'k');
  const std::pair<unsigned, std::string> cases[] = {{0644u, "644"}, {0640u, "640"}, {0604u, "604"}};
  for (const auto& [mode, shown] : cases) {
    write_bytes(path, original, mode);
    auto key = store.load_or_create(KeyKind::Sync);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().is(Error::Kind::Key));
    EXPECT_EQ(key.error().text(),
              path.string() + " is readable by group or other (mode " + shown + "); run chmod 600 on it");
    EXPECT_EQ(file_text(path), original);
    EXPECT_EQ(mode_of(path), mode);
  }
}

TEST(KeyStore, RefusesAKeysFolderOthersCanReadAndLeavesItAlone) {
  TempDir dir;
  KeyStore store(dir.path());
  const auto keys = dir / "keys";
  const std::string original(32, 'k');
  write_bytes(store.key_path(KeyKind::Sync), original, 0600);
  for (unsigned mode : {0755u, 0750u, 0701u}) {
    ::chmod(keys.c_str(), mode);
    auto key = store.load_or_create(KeyKind::Sync);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().is(Error::Kind::Key));
    EXPECT_EQ(key.error().text(), fmt::format("{} is readable by group or other (mode {:o}); run chmod 700 on it",
                                              keys.string(), mode));
    // No key of another kind is made in it either.
    EXPECT_FALSE(store.load_or_create(KeyKind::Voiceprints));
    EXPECT_EQ(folder_entries(keys), std::vector<std::string>{"sync.key"});
    EXPECT_EQ(mode_of(keys), mode);
  }
  ::chmod(keys.c_str(), 0700);
  EXPECT_TRUE(store.load_or_create(KeyKind::Sync));
}

TEST(KeyStore, RefusesKeyFileOfWrongLengthWithoutOverwritingIt) {
  TempDir dir;
  KeyStore store(dir.path());
  auto path = store.key_path(KeyKind::Secrets);
  for (std::size_t length : {0u, 31u, 33u, 4096u}) {
    const std::string contents(length, 'x');
    write_bytes(path, contents, 0600);
    auto key = store.load_or_create(KeyKind::Secrets);
    ASSERT_FALSE(key) << length;
    EXPECT_EQ(key.error().message(), "key store error: the secrets key file has the wrong length");
    EXPECT_EQ(file_text(path), contents);
  }
}

TEST(KeyStore, RacingProcessesEndWithOneKeyAndNoTemporaryFile) {
  constexpr int kProcesses = 8;
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < kProcesses; ++i) {
      int out[2];
      ASSERT_EQ(::pipe(out), 0);
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Every child blocks until the parent closes the pipe, so all of them
        // reach load_or_create together.
        ::close(go[1]);
        char c;
        (void)::read(go[0], &c, 1);
        auto key = KeyStore(dir.path()).load_or_create(KeyKind::Sync);
        if (!key) ::_exit(1);
        ssize_t n = ::write(out[1], key->bytes().data(), kKeyBytes);
        ::_exit(n == static_cast<ssize_t>(kKeyBytes) ? 0 : 2);
      }
      ::close(out[1]);
      children.emplace_back(pid, out[0]);
    }
    ::close(go[0]);
    ::close(go[1]);

    std::vector<std::string> keys;
    for (auto [pid, fd] : children) {
      std::string bytes(kKeyBytes, '\0');
      std::size_t got = 0;
      while (got < kKeyBytes) {
        ssize_t n = ::read(fd, bytes.data() + got, kKeyBytes - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      ::close(fd);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(got, kKeyBytes);
      keys.push_back(bytes);
    }
    auto on_disk = file_text(dir / "keys/sync.key");
    for (const auto& k : keys) EXPECT_EQ(k, on_disk);
    EXPECT_EQ(folder_entries(dir / "keys"), std::vector<std::string>{"sync.key"});
  }
}

TEST(KeyStore, ReplaceAndRemove) {
  TempDir dir;
  KeyStore store(dir.path());
  std::array<std::uint8_t, kKeyBytes> chosen{};
  chosen.fill(7);

  // Replace works before any key exists and makes the folder private.
  ASSERT_TRUE(store.replace(KeyKind::Sync, chosen));
  EXPECT_EQ(mode_of(dir / "keys"), 0700u);
  EXPECT_EQ(mode_of(store.key_path(KeyKind::Sync)), 0600u);
  auto loaded = store.load_or_create(KeyKind::Sync);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::equal(chosen.begin(), chosen.end(), loaded->bytes().begin()));

  // Replace overwrites even a key file that load_or_create refuses.
  ::chmod(store.key_path(KeyKind::Sync).c_str(), 0644);
  chosen.fill(9);
  ASSERT_TRUE(store.replace(KeyKind::Sync, chosen));
  loaded = store.load_or_create(KeyKind::Sync);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->bytes()[0], 9);
  EXPECT_EQ(store.load(KeyKind::Sync).value(), std::optional(*loaded));
  EXPECT_EQ(folder_entries(dir / "keys"), std::vector<std::string>{"sync.key"});

  EXPECT_EQ(store.remove(KeyKind::Sync).value(), true);
  EXPECT_EQ(store.remove(KeyKind::Sync).value(), false);
  EXPECT_EQ(store.remove(KeyKind::Voiceprints).value(), false);
  // Loading alone finds no key and makes none.
  EXPECT_EQ(store.load(KeyKind::Sync).value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(store.key_path(KeyKind::Sync)));
  auto fresh = store.load_or_create(KeyKind::Sync);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh == *loaded);
}

TEST(KeyStore, UnreadableKeyFileIsAnIoErrorNotANewKey) {
  TempDir dir;
  KeyStore store(dir.path());
  // A folder where the key file should be cannot be read as a key, and must
  // not be taken for a missing key either.
  std::filesystem::create_directories(store.key_path(KeyKind::Voiceprints));
  ::chmod((dir / "keys").c_str(), 0700);
  ::chmod(store.key_path(KeyKind::Voiceprints).c_str(), 0700);
  auto key = store.load_or_create(KeyKind::Voiceprints);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().is(Error::Kind::Io)) << key.error().debug();
}

}  // namespace
}  // namespace qarn_core
