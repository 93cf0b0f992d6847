// The engine's request loop: one request line at a time from standard input,
// each answered by its progress events and exactly one final event.
#pragma once

#include <istream>

#include "corvane_engine/engine.hpp"
#include "corvane_engine/event_writer.hpp"

namespace corvane_engine {

// Serves until the input ends or a "shutdown" arrives; gives the process's
// exit status.
int serve(Engine& engine, std::istream& in, EventWriter& out);

// The whole program: command line, output set-up, the loop.
int run_program(int argc, char** argv);

}  // namespace corvane_engine
