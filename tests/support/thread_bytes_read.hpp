// What the calling thread has read so far, through any file or pipe: the
// kernel's count, so a test sees whether a file was read again.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace qarn_test {

inline std::uint64_t bytes_read_by_this_thread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace qarn_test
