#include <gtest/gtest.h>

#include "corvane/detect/service.hpp"
#include "corvane/detect/status.hpp"

namespace detect_status_test {

using namespace corvane::detect;
using qarn_detect::detector::Offer;
using qarn_detect::detector::OfferMode;

TEST(DetectStatus, WritesTheIdleStatusExactly) {
  service::Inner inner;
  inner.watching = true;
  EXPECT_EQ(status::to_json(status::status_of(inner, 1'000)),
            R"({"supported":true,"watching":true,"pausedUntil":null,"offer":null,"session":null,)"
            R"("alwaysOn":{"state":"off","reason":null,"conversationStartedAt":null,"todayCount":0}})");
}

TEST(DetectStatus, PutsTheWatchErrorLastOnlyWhileDetectionIsOn) {
  service::Inner inner;
  inner.watch_gave_up = true;
  const std::string json = status::to_json(status::status_of(inner, 1'000));
  EXPECT_TRUE(json.ends_with(R"("todayCount":0},"watchError":"Call detection stopped. Restart the app."})")) << json;

  inner.settings.call_detection = false;
  EXPECT_EQ(status::status_of(inner, 1'000).watch_error, std::nullopt);
  EXPECT_FALSE(status::status_of(inner, 1'000).watching);
}

TEST(DetectStatus, ShowsAPauseUntilItsEnd) {
  service::Inner inner;
  inner.watching = true;
  inner.settings.paused_until_ms = 5'000;
  auto paused = status::status_of(inner, 4'999);
  EXPECT_FALSE(paused.watching);
  EXPECT_EQ(paused.paused_until, 5'000);
  for (std::uint64_t now : {5'000ull, 5'001ull}) {
    auto over = status::status_of(inner, now);
    EXPECT_TRUE(over.watching) << now;
    EXPECT_EQ(over.paused_until, std::nullopt) << now;
  }
}

TEST(DetectStatus, ShowsTheOfferWithThePagesSourceWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"zoom", "zoom"},   {"teams", "teams"},  {"meet", "meet"},         {"browser", "other"},
      {"phone", "other"}, {"unknown", "other"}, {"imported:recording", "import"}, {"nonsense", "other"},
  };
  for (const auto& [word, shown] : cases) {
    Offer offer{.mode = OfferMode::ask(), .app_id = "a", .app_name = "A", .title = "T", .source = word, .id = 1};
    EXPECT_EQ(status::OfferView::of(offer).source, shown) << word;
  }
  status::DetectStatus with_offer;
  with_offer.offer = status::OfferView::of(Offer{.mode = OfferMode::countdown(99),
                                                 .app_id = "zoom",
                                                 .app_name = "Zoom",
                                                 .title = "Zoom call",
                                                 .source = "zoom",
                                                 .id = 7});
  EXPECT_NE(status::to_json(with_offer).find(
                R"("offer":{"id":7,"appId":"zoom","appName":"Zoom","title":"Zoom call","source":"zoom",)"
                R"("mode":{"kind":"countdown","startsAt":99},"bareBrowser":false})"),
            std::string::npos)
      << status::to_json(with_offer);
}

}  // namespace detect_status_test
