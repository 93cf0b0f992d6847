// Whether the windows' drawing would run on the processor: with no GPU
// (no render node) Mesa draws OpenGL in software, and WebKit's compositing
// then costs each web process its software renderer, about 100 MB of memory
// and the CPU to emulate a GPU, for no smoother a page.
#pragma once

#include <filesystem>

namespace corvane::platform {

// True when `dri_folder` (normally /dev/dri) holds no render node
// ("renderD128" and so on), or when `always_software` (LIBGL_ALWAYS_SOFTWARE)
// asks for software drawing; a display-only device ("card0") draws nothing.
bool renders_in_software(const std::filesystem::path& dri_folder, const char* always_software);

}  // namespace corvane::platform
