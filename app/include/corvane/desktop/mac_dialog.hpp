// Native file dialogs for commands that ask the person for a file or a
// folder (importing recordings and folders, choosing the notes folder,
// opening and saving pairing files). Commands run on worker threads and the
// panels must be shown on the main thread: a worker describes the panel, the
// request is queued to the main thread, the panel is shown there without
// blocking it, and the worker waits for the answer. Every way the exchange
// can fail comes back as a `Refused` with a fixed English text; callers log
// it and tell the person in their own words. (The module keeps the name it
// has on the program's first platform.)
//
// The desktop's panels sit behind `PanelLayer`, which program entry registers
// as a managed state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::mac_dialog {

// How long the main thread has to begin showing a panel.
inline constexpr std::chrono::milliseconds kStartLimit = std::chrono::seconds(15);

// What an open panel lets the person choose.
enum class Pick : std::uint8_t { One = 0, Many = 1, Folder = 2 };

struct Open {
  // The panel's title, and its message where the panel shows one.
  std::string title;
  // Normalised extensions (`file_types`); empty allows any file.
  std::vector<std::string> types;
  // The confirm button's text; none keeps the panel's own.
  std::optional<std::string> prompt;
  bool can_create_folders = false;
  Pick pick = Pick::One;

  // One folder, confirmed with "Choose".
  static Open folder(std::string title, bool can_create_folders);
  Open with_prompt(std::string text) &&;
};

struct Save {
  std::string title;
  // The suggested name in the name field.
  std::string file_name;
  std::vector<std::string> types;

  // The extensions go through `file_types`.
  static Save of(std::string title, std::string file_name, std::span<const std::string> extensions);
};

// Why a panel gave no answer.
struct Refused {
  enum class Kind : std::uint8_t { CalledOnMainThread, NotShownInTime, WrongThread, UnexpectedResponse, NoAnswer };
  Kind kind = Kind::NoAnswer;
  // UnexpectedResponse only: the panel's response code.
  std::intptr_t response = 0;

  std::string text() const;
  friend bool operator==(const Refused&, const Refused&) = default;
};

// A closed panel as the desktop reports it: response 0 is cancel, 1 confirm
// (with the chosen paths, in the panel's order), anything else unexpected.
struct PanelAnswer {
  std::intptr_t response = 0;
  std::vector<std::string> paths;
};
using AnswerPanel = std::function<void(PanelAnswer)>;

class PanelLayer {
 public:
  virtual ~PanelLayer() = default;
  virtual bool on_main_thread() = 0;
  // Runs `work` on the main thread later, never at once.
  virtual void queue_on_main(std::function<void()> work) = 0;
  // On the main thread: shows the panel and returns at once; `answer` is
  // called when the person closes it. Dropping `answer` uncalled means the
  // panel closed without an answer.
  virtual void show_open(const Open& request, AnswerPanel answer) = 0;
  virtual void show_save(const Save& request, AnswerPanel answer) = 0;
};

// Each extension trimmed, without its leading dots, ASCII letters in lower
// case; empty and repeated ones skipped; in the order first given.
std::vector<std::string> file_types(std::span<const std::string> extensions);

// Blocks the calling thread, which must not be the main thread: the chosen
// paths (empty when the person cancelled) or why there is none. The main
// thread has `start_limit` to begin; the person has all the time they need.
qarn_support::Result<std::vector<std::string>, Refused> open(App& app, Open request,
                                                             std::chrono::milliseconds start_limit = kStartLimit);
// The same for a save panel: the chosen path, none when cancelled.
qarn_support::Result<std::optional<std::string>, Refused> save(App& app, Save request,
                                                               std::chrono::milliseconds start_limit = kStartLimit);

}  // namespace corvane::mac_dialog
