// The status changes a turn makes without a pass: the folder was turned off,
// or the fingerprint could not be read.
#pragma once

#include <string>

namespace qarn_agent::brain::folder {

// No folder: no error and no pages; the last sync time stays.
void status_without_folder();
void status_failed(std::string text);

}  // namespace qarn_agent::brain::folder
