#include <gtest/gtest.h>

#include <cerrno>

#include "qarn_core/library/error.hpp"
#include "qarn_support/enum_table.hpp"
#include "qarn_support/files.hpp"

namespace qarn_core {
namespace {

TEST(CoreError, DisplayTexts) {
  struct Case {
    Error error;
    std::string text;
  };
  const Case cases[] = {
      {Error::schema_too_new(18, 17), "database schema version 18 is newer than the 17 this build supports"},
      {Error::not_found("meeting 01ARZ3NDEKTSV4RRFFQ69G5FAV"), "not found: meeting 01ARZ3NDEKTSV4RRFFQ69G5FAV"},
      {Error::invalid("bad"), "invalid: bad"},
      {Error::no_audio("no tracks"), "no audio: no tracks"},
      {Error::key("bad mode"), "key store error: bad mode"},
      {Error::voice_kept_off(), "voice storage is off for this person"},
      {Error::sync("offline"), "sync error: offline"},
      {Error::json("eof"), "json error: eof"},
      {Error::sqlite(1, 1, "no such table: x"), "database error: no such table: x"},
      {Error::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "io error: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(CoreError, WrappedAudioAndEngineErrorsShowTheirOwnTextUnprefixed) {
  Error audio = qarn_audio::Error::wav("truncated header");
  EXPECT_EQ(audio.kind(), Error::Kind::Audio);
  EXPECT_EQ(audio.message(), "wav error: truncated header");

  Error engine = qarn_engine_proto::Error::timed_out(std::chrono::seconds(600), "boom");
  EXPECT_EQ(engine.kind(), Error::Kind::Engine);
  EXPECT_EQ(engine.message(), "engine timed out after 600s; stderr tail: boom");

  Error spawn = qarn_engine_proto::Error::spawn("/opt/a \"b\"", "No such file or directory");
  EXPECT_EQ(spawn.message(), "cannot start engine \"/opt/a \\\"b\\\"\": No such file or directory");
  EXPECT_EQ(spawn.cause(), std::optional<std::string>("No such file or directory"));
}

TEST(CoreError, FailedFileWriteIsIoShowingTheSystemMessageAndLoggingItsFile) {
  Error file = qarn_support::FileError{std::make_error_code(std::errc::permission_denied), "/data/settings.json"};
  EXPECT_EQ(file.kind(), Error::Kind::Io);
  EXPECT_EQ(file.io_code(), std::errc::permission_denied);
  EXPECT_EQ(file.message(), "io error: Permission denied");
  EXPECT_EQ(file.log_text(), "io error: /data/settings.json: Permission denied");
  EXPECT_EQ(file.debug(), "Io(\"/data/settings.json\", \"Permission denied\")");
  EXPECT_EQ(file.cause(), std::optional<std::string>("Permission denied"));
}

// No room on the disk is one kind, whether SQLite found its database full,
// or failed to grow a file for want of room, or a file write failed; other
// I/O failures stay what they were. An audio file that could not be written
// for want of room keeps its kind and still says it met no room.
TEST(CoreError, NoRoomOnTheDiskIsDiskFullWhereverItComesFrom) {
  constexpr int kFull = 13, kIoErr = 10, kIoErrShmSize = kIoErr | (19 << 8), kCorrupt = 11, kCantOpen = 14;
  struct Case {
    const char* name;
    Error error;
    Error::Kind kind;
    bool file_failure;
    bool database_io_failure;
    bool no_room;
  };
  const Error write = qarn_support::FileError{std::make_error_code(std::errc::no_space_on_device), "/d/settings.json"};
  using AudioKind = qarn_audio::Error::Kind;
  const Case cases[] = {
      {"database full", Error::sqlite(kFull, kFull, "database or disk is full"), Error::Kind::DiskFull, false, false,
       true},
      {"shared memory not grown", Error::sqlite(kIoErr, kIoErrShmSize, "disk I/O error", ENOSPC), Error::Kind::DiskFull,
       false, false, true},
      {"over quota", Error::sqlite(kIoErr, kIoErr, "disk I/O error", EDQUOT), Error::Kind::DiskFull, false, false, true},
      {"another I/O error", Error::sqlite(kIoErr, kIoErr, "disk I/O error", EIO), Error::Kind::Sqlite, false, true,
       false},
      {"file not opened", Error::sqlite(kCantOpen, kCantOpen, "unable to open database file"), Error::Kind::Sqlite,
       false, true, false},
      {"damaged", Error::sqlite(kCorrupt, kCorrupt, "database disk image is malformed", ENOSPC), Error::Kind::Sqlite,
       false, false, false},
      {"file write", write, Error::Kind::DiskFull, true, false, true},
      {"file synced", Error::io(std::error_code(ENOSPC, std::system_category())), Error::Kind::DiskFull, true, false,
       true},
      {"file read", Error::io(std::make_error_code(std::errc::io_error)), Error::Kind::Io, true, false, false},
      {"wav written", Error(qarn_audio::Error::from_errno(ENOSPC, AudioKind::Wav)), Error::Kind::Audio, false, false,
       true},
      {"flac over quota", Error(qarn_audio::Error::from_errno(EDQUOT)), Error::Kind::Audio, false, false, true},
      {"audio read", Error(qarn_audio::Error::from_errno(EIO)), Error::Kind::Audio, false, false, false},
      {"audio undecodable", Error(qarn_audio::Error::decode("no stream")), Error::Kind::Audio, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.file_failure(), c.file_failure);
    EXPECT_EQ(c.error.database_io_failure(), c.database_io_failure);
    EXPECT_EQ(c.error.no_room(), c.no_room);
  }
  EXPECT_EQ(write.message(), "disk full: No space left on device");
  EXPECT_EQ(write.log_text(), "disk full: /d/settings.json: No space left on device");
  EXPECT_EQ(cases[0].error.sqlite_code(), kFull);
}

TEST(CoreError, RefusedEnumerationTextIsInvalid) {
  Error refused = qarn_support::UnknownEnumText{"Status", "paused"};
  EXPECT_EQ(refused.kind(), Error::Kind::Invalid);
  EXPECT_EQ(refused.message(), "invalid: unknown Status `paused`");
}

TEST(CoreError, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(Error::schema_too_new(18, 17).debug(), "SchemaTooNew { found: 18, supported: 17 }");
  EXPECT_EQ(Error::voice_kept_off().debug(), "VoiceKeptOff");
  EXPECT_EQ(Error::sqlite(1, 1, "no such table: x").debug(), "Sqlite(1, 1, \"no such table: x\")");
  EXPECT_EQ(Error::sqlite(13, 13, "database or disk is full").debug(), "DiskFull(\"database or disk is full\")");
}

Result<int> fails_with(Error e) { return fail(std::move(e)); }
Result<int> passes_through(bool ok) {
  int v = QARN_TRY(ok ? Result<int>(41) : fails_with(Error::invalid("nope")));
  return v + 1;
}
Result<void> audio_passes_up() {
  QARN_CHECK(qarn_audio::Result<int>(std::unexpected(qarn_audio::Error::decode("bad frame"))));
  return {};
}

TEST(CoreError, TryPropagatesAndConvertsLowerErrors) {
  EXPECT_EQ(passes_through(true).value(), 42);
  EXPECT_EQ(passes_through(false).error().message(), "invalid: nope");
  EXPECT_EQ(audio_passes_up().error().message(), "decode error: bad frame");
}

}  // namespace
}  // namespace qarn_core
