// A ZIP archive of stored (uncompressed) entries, written byte by byte: local
// headers with their names and contents, the central directory, the end
// record. UTF-8 names, a fixed 1 January 1980 time, no extra fields,
// comments, data descriptors or ZIP64 records, so the same entries always
// give the same bytes. Sizes and offsets are 32-bit: the Word export's
// documents stay far below 4 GiB.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qarn_core::export_ {

struct StoredEntry {
  std::string_view name;
  std::string_view content;
};

std::string stored_zip(const std::vector<StoredEntry>& entries);

}  // namespace qarn_core::export_
