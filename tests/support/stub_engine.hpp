// The speech engine of in-process tests: every operation answers from a
// script the test sets, counts its calls, and may be held on a gate until
// the test opens it. An operation without a script succeeds with an empty
// result, which is what code that does not look at that operation needs.
//
// A script is a callable taking the operation's arguments. It returns either
// the answer (anything a Result of the operation converts from) or an
// awaitable of it, so a script can also wait or pass the call on to another
// engine:
//
//   engine->on_transcribe([](const TranscribeReq& req, const ProgressFn&) -> Result<TranscribeResult> {...});
//   engine->on_diarize([&child](DiarizeReq req, ProgressFn p) { return child->diarize(std::move(req), std::move(p)); });
//
// Scripts run on the thread that calls the engine and must guard what they
// share with the test themselves. Set them before the engine is used.
//
// Not to be confused with the fake engine program of the client tests, which
// speaks the line protocol as a child process.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "gate.hpp"
#include "qarn_engine_proto/client.hpp"

namespace qarn_test {

class StubEngine final : public qarn_engine_proto::Engine {
 public:
  template <class T>
  using Awaitable = qarn_engine_proto::Awaitable<T>;
  template <class T>
  using Result = qarn_engine_proto::Result<T>;
  using ProgressFn = qarn_engine_proto::ProgressFn;

  // The operations, in the interface's order.
  enum class Op : std::size_t { hello, transcribe, diarize, embed, vad, prepare, fetch, release };

  template <class F>
  StubEngine& on_hello(F script) {
    hello_ = make_script<qarn_engine_proto::HelloResult>(std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_transcribe(F script) {
    transcribe_ = make_script<qarn_engine_proto::TranscribeResult, qarn_engine_proto::TranscribeReq, ProgressFn>(
        std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_diarize(F script) {
    diarize_ = make_script<qarn_engine_proto::DiarizeResult, qarn_engine_proto::DiarizeReq, ProgressFn>(
        std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_embed(F script) {
    embed_ = make_script<qarn_engine_proto::EmbedResult, qarn_engine_proto::EmbedReq>(std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_vad(F script) {
    vad_ = make_script<qarn_engine_proto::VadResult, qarn_engine_proto::VadReq>(std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_prepare(F script) {
    prepare_ = make_script<void, ProgressFn>(std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_fetch(F script) {
    fetch_ = make_script<void, std::string>(std::move(script));
    return *this;
  }
  template <class F>
  StubEngine& on_release(F script) {
    release_ = make_script<void>(std::move(script));
    return *this;
  }

  // Calls of `op` wait on `gate` after they are counted and before their
  // script runs.
  StubEngine& hold(Op op, Gate& gate) {
    gates_[index(op)] = &gate;
    return *this;
  }

  // How often `op` was called, including calls still waiting or abandoned.
  int calls(Op op) const { return calls_[index(op)].load(); }

  Awaitable<Result<qarn_engine_proto::HelloResult>> hello() override { return answer(Op::hello, hello_); }
  Awaitable<Result<qarn_engine_proto::TranscribeResult>> transcribe(qarn_engine_proto::TranscribeReq req,
                                                                    ProgressFn progress) override {
    return answer(Op::transcribe, transcribe_, std::move(req), std::move(progress));
  }
  Awaitable<Result<qarn_engine_proto::DiarizeResult>> diarize(qarn_engine_proto::DiarizeReq req,
                                                              ProgressFn progress) override {
    return answer(Op::diarize, diarize_, std::move(req), std::move(progress));
  }
  Awaitable<Result<qarn_engine_proto::EmbedResult>> embed(qarn_engine_proto::EmbedReq req) override {
    return answer(Op::embed, embed_, std::move(req));
  }
  Awaitable<Result<qarn_engine_proto::VadResult>> vad(qarn_engine_proto::VadReq req) override {
    return answer(Op::vad, vad_, std::move(req));
  }
  Awaitable<Result<void>> prepare(ProgressFn progress) override {
    return answer(Op::prepare, prepare_, std::move(progress));
  }
  Awaitable<Result<void>> fetch(std::string model_id) override {
    return answer(Op::fetch, fetch_, std::move(model_id));
  }
  Awaitable<Result<void>> release() override { return answer(Op::release, release_); }

 private:
  template <class T, class... Args>
  using Script = std::function<Awaitable<Result<T>>(Args...)>;

  static constexpr std::size_t index(Op op) { return static_cast<std::size_t>(op); }

  template <class T>
  static Awaitable<Result<T>> ready(Result<T> answer) {
    co_return answer;
  }

  template <class T, class... Args, class F>
  static Script<T, Args...> make_script(F script) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, Args...>, Awaitable<Result<T>>>) {
      return script;
    } else {
      return [script = std::move(script)](Args... args) mutable {
        return ready<T>(Result<T>(script(std::move(args)...)));
      };
    }
  }

  template <class T, class... Args>
  Awaitable<Result<T>> answer(Op op, const Script<T, Args...>& script, Args... args) {
    ++calls_[index(op)];
    if (Gate* gate = gates_[index(op)]) {
      auto waiting = gate->wait();
      co_await std::move(waiting);
    }
    if (!script) co_return Result<T>{};
    auto reply = script(std::move(args)...);
    co_return co_await std::move(reply);
  }

  static constexpr std::size_t kOps = 8;
  Script<qarn_engine_proto::HelloResult> hello_;
  Script<qarn_engine_proto::TranscribeResult, qarn_engine_proto::TranscribeReq, ProgressFn> transcribe_;
  Script<qarn_engine_proto::DiarizeResult, qarn_engine_proto::DiarizeReq, ProgressFn> diarize_;
  Script<qarn_engine_proto::EmbedResult, qarn_engine_proto::EmbedReq> embed_;
  Script<qarn_engine_proto::VadResult, qarn_engine_proto::VadReq> vad_;
  Script<void, ProgressFn> prepare_;
  Script<void, std::string> fetch_;
  Script<void> release_;
  std::array<Gate*, kOps> gates_{};
  std::array<std::atomic<int>, kOps> calls_{};
};

}  // namespace qarn_test
