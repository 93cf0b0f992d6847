// Unpacking a verified download into the staging folder. Nothing the archive
// says about modes, owners, times or links is applied: only plain folders and
// plain files are ever made, and executables are refused.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "corvane_engine/models/install.hpp"
#include "qarn_support/text.hpp"
#include "system_error_text.hpp"

namespace corvane_engine::models {
namespace {

constexpr std::size_t kArchiveBufferBytes = 8192;

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string kind_name(const archive_entry* e) {
  if (archive_entry_hardlink(const_cast<archive_entry*>(e)) != nullptr) return "Link";
  switch (archive_entry_filetype(const_cast<archive_entry*>(e))) {
    case AE_IFLNK: return "Symlink";
    case AE_IFCHR: return "Char";
    case AE_IFBLK: return "Block";
    case AE_IFIFO: return "Fifo";
    default: return fmt::format("type {:o}", archive_entry_filetype(const_cast<archive_entry*>(e)));
  }
}

// Removes the leading `strip` directory, whole component against whole
// component.
Outcome<std::filesystem::path> strip_top(const std::filesystem::path& rel, const std::string& strip,
                                         const std::string& name) {
  auto it = rel.begin();
  if (it == rel.end() || it->string() != strip) return failed(fmt::format("archive member {} is outside {}/", name, strip));
  std::filesystem::path rest;
  for (++it; it != rel.end(); ++it) rest /= *it;
  return rest;
}

}  // namespace

Outcome<std::filesystem::path> safe_relative(const std::string& path) {
  std::filesystem::path out;
  // Split on '/' ourselves: a root or an empty leading component means an
  // absolute path.
  if (!path.empty() && path.front() == '/') return failed(fmt::format("archive member {} escapes the model directory", path));
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A drive prefix ("C:") never names a folder of ours either.
    if (part == ".." || (part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]))))
      return failed(fmt::format("archive member {} escapes the model directory", path));
    out /= part;
  }
  return out;
}

Outcome<> write_member(const ReadFn& read, const std::filesystem::path& dest, const std::string& name) {
  std::string_view stem = name;
  while (!stem.empty() && (stem.back() == '/' || stem.back() == '\\')) stem.remove_suffix(1);
  const std::string lowered = qarn_support::ascii_lower(stem);
  if (lowered.size() >= 4 && (ends_with(lowered, ".exe") || ends_with(lowered, ".dll") || ends_with(lowered, ".sys")))
    return failed(fmt::format("archive member {} is an executable; refusing the model", name));

  std::uint8_t head[2];
  std::size_t got = 0;
  while (got < 2) {
    auto n = QARN_TRY(read(std::span<std::uint8_t>(head + got, 2 - got)));
    if (n == 0) break;
    got += n;
  }
  if (got == 2 && head[0] == 'M' && head[1] == 'Z')
    return failed(fmt::format("archive member {} is a PE image; refusing the model", name));

  std::error_code ec;
  std::filesystem::create_directories(dest.parent_path(), ec);
  if (ec) return failed(ec.message());
  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(system_error(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* p) { ::close(*p); });
  auto write_all = [&](const std::uint8_t* data, std::size_t size) -> Outcome<> {
    while (size > 0) {
      ssize_t w = ::write(fd, data, size);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return failed(system_error(errno));
      data += w;
      size -= static_cast<std::size_t>(w);
    }
    return {};
  };
  QARN_CHECK(write_all(head, got));
  std::vector<std::uint8_t> buffer(kArchiveBufferBytes);
  for (;;) {
    auto n = QARN_TRY(read(buffer));
    if (n == 0) break;
    QARN_CHECK(write_all(buffer.data(), n));
  }
  return {};
}

Outcome<> unpack_file(const Entry& entry, const std::filesystem::path& download,
                      const std::filesystem::path& staging) {
  if (!entry.file) return failed("manifest entry of format file has no `file`");
  auto rel = QARN_TRY(safe_relative(*entry.file));
  int fd = ::open(download.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(system_error(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* p) { ::close(*p); });
  ReadFn read = [&](std::span<std::uint8_t> buf) -> Outcome<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed(system_error(errno));
      return static_cast<std::size_t>(n);
    }
  };
  return write_member(read, staging / rel, *entry.file);
}

Outcome<> unpack_tar_bz2(const Entry& entry, const std::filesystem::path& download,
                         const std::filesystem::path& staging) {
  std::unique_ptr<archive, decltype(&archive_read_free)> ar(archive_read_new(), archive_read_free);
  archive_read_support_filter_bzip2(ar.get());
  archive_read_support_format_tar(ar.get());
  if (archive_read_open_filename(ar.get(), download.c_str(), kArchiveBufferBytes) != ARCHIVE_OK)
    return failed("not a tar.bz2 archive", archive_error_string(ar.get()) ? archive_error_string(ar.get()) : "");

  for (;;) {
    archive_entry* member = nullptr;
    int rc = archive_read_next_header(ar.get(), &member);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      const char* why = archive_error_string(ar.get());
      return failed("corrupt archive", why ? why : "unreadable member header");
    }
    const char* raw_path = archive_entry_pathname(member);
    if (raw_path == nullptr) return failed("member with a bad path", "the path cannot be decoded");
    const std::string name = raw_path;
    auto rel = QARN_TRY(safe_relative(name));
    if (entry.strip) rel = QARN_TRY(strip_top(rel, *entry.strip, name));

    const bool is_link = archive_entry_hardlink(member) != nullptr;
    const auto type = archive_entry_filetype(member);
    if (!is_link && type == AE_IFREG) {
      if (rel.empty()) return failed(fmt::format("archive member {} has no file name", name));
      ReadFn read = [&](std::span<std::uint8_t> buf) -> Outcome<std::size_t> {
        la_ssize_t n = archive_read_data(ar.get(), buf.data(), buf.size());
        if (n < 0) {
          const char* why = archive_error_string(ar.get());
          return failed(why ? why : "cannot read archive member");
        }
        return static_cast<std::size_t>(n);
      };
      QARN_CHECK(write_member(read, staging / rel, name));
    } else if (!is_link && type == AE_IFDIR) {
      std::error_code ec;
      std::filesystem::create_directories(staging / rel, ec);
      if (ec) return failed(ec.message());
    } else {
      // libarchive consumes pax and GNU extended headers itself, so what
      // reaches here is a link or a special file: never created.
      return failed(fmt::format("archive member {} is a {}, not a file", name, kind_name(member)));
    }
  }
  return {};
}

}  // namespace corvane_engine::models
