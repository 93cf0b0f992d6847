// The sound server of the desktop session as the recorder's device layer:
// PulseAudio, which PipeWire speaks too, at PULSE_SERVER or the default
// socket. Only the desktop program links libpulse; the headless MCP mode and
// the engine never reach the sound server.
#pragma once

#include <memory>

#include "qarn_audio/device_layer.hpp"

namespace corvane::platform {

std::shared_ptr<qarn_audio::device_layer::Host> pulse_host();

}  // namespace corvane::platform
