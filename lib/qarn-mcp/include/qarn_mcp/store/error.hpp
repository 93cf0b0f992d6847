// The agent store's one error: a kind the tool layer branches on and a
// sentence written for the agent, which says what was wrong and which tool or
// value to use instead. Its text form is the message alone.
#pragma once

#include <string>

#include "qarn_core/library/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::store {

class StoreError {
 public:
  enum class Kind {
    NotFound = 0,  // the id or name names nothing
    Invalid = 1,   // the request cannot be carried out as asked
    Failed = 2,    // the library failed
  };

  static StoreError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
  static StoreError invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static StoreError failed(std::string message) { return {Kind::Failed, std::move(message)}; }

  // Every library failure reaches the agent as "The meeting store failed:
  // {}." with the library's own text, so `QARN_TRY` on a repository call
  // reports it in that wording.
  StoreError(const qarn_core::Error& error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  StoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

template <class T = void>
using Result = qarn_support::Result<T, StoreError>;

}  // namespace qarn_mcp::store
