// Starting an engine child that ends with this program: the child is forked
// (not posix_spawn'ed) so that, before it runs the engine, it can ask the
// kernel to kill it when we die. An engine outliving a killed program would
// go on with a request nobody waits for, for minutes with real models, and
// the next start would run a second one beside it. Only `Running::start`
// calls this.
#pragma once

#include <string>

#include "qarn_engine_proto/client.hpp"
#include "qarn_support/result.hpp"
#include "qarn_support/spawn.hpp"

namespace qarn_engine_proto::detail {

// Like `qarn_support::spawn_piped` with three pipes, the inherited
// environment plus the command's, and default signal handling; the child
// gets SIGKILL as soon as this process is gone, also when it died before the
// child could ask for that. A normal shut-down is unchanged: the engine is
// asked to stop, or killed, and reaped while we still run.
qarn_support::Result<qarn_support::SpawnedChild, std::string> spawn_engine(const EngineCommand& command);

}  // namespace qarn_engine_proto::detail
