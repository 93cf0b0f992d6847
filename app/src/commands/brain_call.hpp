// The shape the brain commands share: their work runs on the blocking pool
// with the data folder (and the library) copied out of the shared state,
// and its value is answered as JSON.
#pragma once

#include <filesystem>
#include <utility>

#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/brain.hpp"
#include "library_call.hpp"

namespace corvane::commands::brain {

// Runs `work(db, data folder)`, which gives the reply, on the blocking pool.
template <class Work>
qarn_core::Awaitable<Reply> on_library(const Call& call, Work work) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto answering = reply_on(std::move(*library), std::move(work));
  co_return co_await std::move(answering);
}

// An operation's value as its JSON (`to_json`), or its sentence.
template <class T>
Reply as_reply(Answered<T> answered) {
  if (!answered) return std::unexpected(std::move(answered.error()));
  return to_json(*answered);
}

}  // namespace corvane::commands::brain
