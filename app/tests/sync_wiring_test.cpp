// What the sync commands and the recordings worker get from the app: the
// device-name argument, the pairing-file panels on a "file-dialog" thread,
// the recordings gate and its transfer options, and the hold-all wiring the
// sync handle keeps until the app's is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "app_test_support.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_blob_wiring.hpp"
#include "corvane/sync/sync_blobs.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "scripted_panels.hpp"
#include "run_within.hpp"

namespace corvane::commands::sync {
namespace sync_wiring_test {

using ::testing::ElementsAre;
using ::testing::SizeIs;

TEST(SyncArgs, ADeviceNameIsTrimmedAndCountedInCharacters) {
  const std::string sentence = "A device name must be 1 to 64 characters.";
  struct Case {
    std::string text;
    std::optional<std::string> name;  // none: refused
  };
  std::string accents;
  for (int i = 0; i < 64; ++i) accents += "é";
  const Case cases[] = {
      {"  Studio Mac \n", "Studio Mac"},
      // Characters are counted, not bytes.
      {accents, accents},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {"Studio\tMac", std::nullopt},
  };
  for (const auto& c : cases) {
    auto named = device_name_arg(c.text);
    if (c.name) {
      EXPECT_EQ(named.value_or("(refused)"), *c.name) << c.text;
    } else {
      ASSERT_FALSE(named) << c.text;
      EXPECT_EQ(named.error(), sentence);
    }
  }
}

class PairingPanels : public ::testing::Test {
 protected:
  void SetUp() override { app_.states().manage<mac_dialog::PanelLayer>(panels_); }

  DialogAnswer on_thread(std::string fallback, std::function<DialogAnswer()> job) {
    return boost::asio::co_spawn(runtime::context(), on_dialog_thread(std::move(fallback), std::move(job)),
                                 boost::asio::use_future)
        .get();
  }

  corvane::testing::RecordingApp app_;
  std::shared_ptr<corvane::testing::ScriptedPanels> panels_ = std::make_shared<corvane::testing::ScriptedPanels>();
};

TEST_F(PairingPanels, ThePanelsAnswerAPathOrNoneFromAFileDialogThread) {
  panels_->person = [](mac_dialog::AnswerPanel answer) { answer({1, {"/home/u/pair-desk.corvane-pair", "/x"}}); };
  EXPECT_EQ(on_thread(std::string(kPickerDidNotOpen), [this] { return dialog::open(app_); }),
            DialogAnswer(std::string("/home/u/pair-desk.corvane-pair")));
  panels_->person = [](mac_dialog::AnswerPanel answer) { answer({0, {}}); };
  EXPECT_EQ(on_thread(std::string(kPickerDidNotOpen), [this] { return dialog::open(app_); }),
            DialogAnswer(std::nullopt));
  EXPECT_EQ(on_thread(std::string(kSaveDidNotOpen), [this] { return dialog::save(app_, "pair-desk.corvane-pair"); }),
            DialogAnswer(std::nullopt));
  EXPECT_THAT(panels_->asking_threads(), ElementsAre("file-dialog", "file-dialog", "file-dialog"));
  panels_->settle();
  ASSERT_THAT(panels_->open_requests, SizeIs(2));
  EXPECT_EQ(panels_->open_requests[0].title, "Choose a pairing file");
  EXPECT_EQ(panels_->open_requests[0].types, std::vector<std::string>{"corvane-pair"});
  EXPECT_EQ(panels_->open_requests[0].pick, mac_dialog::Pick::One);
  EXPECT_THAT(panels_->shown_titles, ElementsAre("Choose a pairing file", "Choose a pairing file",
                                                 "Save the pairing file"));
}

TEST_F(PairingPanels, APanelThatGivesNoAnswerIsTheSentence) {
  auto& log = corvane::testing::MemoryLog::install();
  panels_->person = [](mac_dialog::AnswerPanel) {};  // closed without an answer
  EXPECT_EQ(on_thread(std::string(kPickerDidNotOpen), [this] { return dialog::open(app_); }),
            DialogAnswer(std::unexpected(std::string(kPickerDidNotOpen))));
  EXPECT_EQ(on_thread(std::string(kSaveDidNotOpen), [this] { return dialog::save(app_, "pair.corvane-pair"); }),
            DialogAnswer(std::unexpected(std::string(kSaveDidNotOpen))));
  EXPECT_THAT(log.matching("ERROR corvane::commands::sync: file dialog: "), SizeIs(2));
}

TEST(RecordingsGate, TransfersWaitWhileTheAppIsBusy) {
  auto settings = std::make_shared<state::SharedSettings>();
  struct Case {
    bool recording, dictating, transcribing, held;
  };
  const Case cases[] = {{false, false, false, false},
                        {true, false, false, true},
                        {false, true, false, true},
                        {false, false, true, true},
                        {true, true, true, true}};
  for (const auto& c : cases) {
    sync_blobs::AppBlobGate gate([&] { return c.recording; }, [&] { return c.dictating; },
                                 [&] { return c.transcribing; }, settings);
    EXPECT_EQ(gate.transfers(), c.held) << c.recording << c.dictating << c.transcribing;
  }
  // The first busy check wins; the later ones are not asked.
  bool asked = false;
  sync_blobs::AppBlobGate first([] { return true; }, [&] { return asked = true; }, [] { return false; }, settings);
  EXPECT_TRUE(first.transfers());
  EXPECT_FALSE(asked);
}

TEST(RecordingsGate, RestrictedModeAndABusySettingsLockHoldDownloadsAndHalveTheRate) {
  auto settings = std::make_shared<state::SharedSettings>();
  sync_blobs::AppBlobGate gate([] { return false; }, [] { return false; }, [] { return false; }, settings);
  auto rate = [&] { return sync_blobs::options_for(*settings).up_bytes_per_s; };

  settings->value.work_pc_mode = false;
  EXPECT_TRUE(gate.background_downloads());
  EXPECT_EQ(rate(), 4'194'304u);
  EXPECT_EQ(sync_blobs::options_for(*settings).part_bytes, 8'388'608u);
  EXPECT_EQ(sync_blobs::options_for(*settings).down_bytes_per_s, 8'388'608u);

  settings->value.work_pc_mode = true;
  EXPECT_FALSE(gate.background_downloads());
  EXPECT_EQ(rate(), 2'097'152u);

  // Another thread saving the settings: the cautious answers, at once.
  settings->value.work_pc_mode = false;
  std::promise<void> holding;
  std::promise<void> release;
  std::thread saver([&] {
    const std::lock_guard lock(settings->mutex);
    holding.set_value();
    release.get_future().wait();
  });
  qarn_test::wait_within(holding.get_future(), "the holder taking the gate");
  EXPECT_FALSE(gate.background_downloads());
  EXPECT_EQ(rate(), 2'097'152u);
  release.set_value();
  saver.join();
}

TEST(RecordingsGate, UntilTheAppsWiringIsSetEverythingIsHeld) {
  corvane::testing::TempDir dir;
  auto db = qarn_core::Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(db);
  auto handle = SyncHandle::make(std::make_shared<qarn_core::Db>(std::move(*db)), dir.path(),
                                 std::make_shared<SwitchLease>());
  auto wiring = handle->blob_wiring();
  EXPECT_TRUE(wiring.gate->transfers());
  EXPECT_FALSE(wiring.gate->background_downloads());
  EXPECT_EQ(wiring.gate->free_bytes(dir.path()), std::nullopt);
  EXPECT_EQ((*wiring.options)().up_bytes_per_s, 4'194'304u);
  EXPECT_EQ(wiring.on_downloaded, nullptr);

  std::vector<std::string> arrived;
  BlobWiring app_wiring = hold_all_wiring();
  app_wiring.on_downloaded =
      std::make_shared<const std::function<void(std::string_view)>>([&](std::string_view id) { arrived.emplace_back(id); });
  handle->set_blob_wiring(app_wiring);
  (*handle->blob_wiring().on_downloaded)("01J5ZQ8Y3W2M4N6P7R8S9T0W01");
  EXPECT_THAT(arrived, ElementsAre("01J5ZQ8Y3W2M4N6P7R8S9T0W01"));
}

}  // namespace sync_wiring_test
}  // namespace corvane::commands::sync
