// The sync folder's root files as they are read and written.
#include <fmt/core.h>

#include "qarn_sync/folder/setup.hpp"
#include "records/fields.hpp"

namespace qarn_sync::folder::setup {
namespace {

constexpr std::string_view kGroupRecord = "sync folder group file";
constexpr std::string_view kKeyRecord = "sync folder key file";
constexpr std::string_view kKdfRecord = "key derivation settings";
constexpr std::string_view kRecoveryRecord = "sync folder recovery file";

Result<Kdf> kdf_of(const nlohmann::json& value) {
  const auto fields = QARN_TRY(records::fields_of(kKdfRecord, value, {{"m_kib"}, {"t"}, {"p"}}));
  Kdf kdf;
  kdf.m_kib = QARN_TRY(records::u32_of(kKdfRecord, "m_kib", fields[0]));
  kdf.t = QARN_TRY(records::u32_of(kKdfRecord, "t", fields[1]));
  kdf.p = QARN_TRY(records::u32_of(kKdfRecord, "p", fields[2]));
  return kdf;
}

}  // namespace

Result<GroupFile> read_group_file(std::string_view text) {
  const auto fields =
      QARN_TRY(records::read_fields(kGroupRecord, text, {{"format"}, {"group_id"}, {"created_ms", true}}));
  GroupFile group;
  group.format = QARN_TRY(records::u32_of(kGroupRecord, "format", fields[0]));
  group.group_id = QARN_TRY(records::text_of(kGroupRecord, "group_id", fields[1]));
  if (!fields[2].is_null()) {
    if (!fields[2].is_number_integer() ||
        (fields[2].is_number_unsigned() && fields[2].get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      return std::unexpected(
          SyncError::core(qarn_core::Error::json(fmt::format("{}: `created_ms` is not a time", kGroupRecord))));
    group.created_ms = fields[2].get<std::int64_t>();
  }
  return group;
}

Result<Kdf> read_kdf(std::string_view text) {
  const auto fields = QARN_TRY(records::read_fields(kKdfRecord, text, {{"m_kib"}, {"t"}, {"p"}}));
  return kdf_of(nlohmann::json::array({fields[0], fields[1], fields[2]}));
}

Result<KeyFile> read_key_file(std::string_view text) {
  const auto fields = QARN_TRY(records::read_fields(kKeyRecord, text, {{"v"}, {"kdf"}, {"salt"}, {"sealed"}}));
  KeyFile file;
  file.v = QARN_TRY(records::u32_of(kKeyRecord, "v", fields[0]));
  file.kdf = QARN_TRY(kdf_of(fields[1]));
  file.salt = QARN_TRY(records::text_of(kKeyRecord, "salt", fields[2]));
  file.sealed = QARN_TRY(records::text_of(kKeyRecord, "sealed", fields[3]));
  return file;
}

Result<RecoveryFile> read_recovery_file(std::string_view text) {
  const auto fields = QARN_TRY(records::read_fields(kRecoveryRecord, text, {{"v"}, {"sealed"}}));
  RecoveryFile file;
  file.v = QARN_TRY(records::u32_of(kRecoveryRecord, "v", fields[0]));
  file.sealed = QARN_TRY(records::text_of(kRecoveryRecord, "sealed", fields[1]));
  return file;
}

std::string write_group_file(const GroupFile& group) {
  std::string out = "{";
  if (group.created_ms) out += fmt::format("\"created_ms\":{},", *group.created_ms);
  out += fmt::format("\"format\":{},\"group_id\":", group.format);
  records::append_json_string(out, group.group_id);
  out += "}";
  return out;
}

}  // namespace qarn_sync::folder::setup
