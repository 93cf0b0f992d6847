// The name an exported meeting's file is given, without its extension: the
// local date and the title, made safe for any file system's names.
#pragma once

#include <string>

#include "qarn_core/export/meeting.hpp"

namespace qarn_core::export_ {

// The name without extension. Slashes, backslashes, colons, asterisks,
// question marks, double quotes, angle brackets, vertical bars and control
// characters become blanks; white space runs collapse to one blank; dots and
// blanks are trimmed, so no name is hidden or ends in a dot. The date and a
// blank go in front when known; at most 80 characters; "meeting" when
// nothing is left.
std::string file_stem(const ExportMeeting& meeting);

}  // namespace qarn_core::export_
