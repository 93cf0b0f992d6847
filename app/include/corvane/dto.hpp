// Payload records of the shell's own events, written as JSON objects with
// camel-case keys for the page.
#pragma once

#include <string>

namespace corvane::dto {

// One user-facing sentence for "app://error".
struct AppError {
  std::string message;
};

// The meeting whose view the page should reload, for "meeting://updated".
struct Updated {
  std::string id;
};

// Processing progress of one meeting, for "pipeline://progress"; the stage is
// the pipeline's own word, passed on unchanged.
struct Progress {
  std::string id;
  std::string stage;
  float fraction = 0;
};

std::string to_json(const AppError& value);
std::string to_json(const Updated& value);
std::string to_json(const Progress& value);

}  // namespace corvane::dto
