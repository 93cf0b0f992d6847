#include "qarn_audio/error.hpp"

#include <system_error>

#include "qarn_support/files.hpp"

namespace qarn_audio {

Error Error::from_errno(int err, Kind kind) {
  std::string text = std::system_category().message(err);
  Error e{kind, text, text};
  e.system_errno_ = err;
  return e;
}

bool Error::no_room() const { return qarn_support::no_room(system_errno_); }

std::string Error::message() const {
  const char* prefix = "";
  switch (kind_) {
    case Kind::Io: prefix = "io error: "; break;
    case Kind::Wav: prefix = "wav error: "; break;
    case Kind::Decode: prefix = "decode error: "; break;
    case Kind::FlacEncode: prefix = "flac encode error: "; break;
    case Kind::Resample: prefix = "resample error: "; break;
    case Kind::Unsupported: prefix = "unsupported audio: "; break;
    case Kind::WavFormat: prefix = "wav format error: "; break;
    case Kind::Device: prefix = "audio device error: "; break;
    case Kind::Thread: prefix = "audio thread error: "; break;
  }
  return prefix + text_;
}

}  // namespace qarn_audio
