#include "corvane/dictation/overlay.hpp"

namespace corvane::dictation::overlay {

Point place(int x, int y, int width, int height) {
  return Point{x + (width - kWidth) / 2, y + height - (kBottomGap + kHeight)};
}

qarn_support::Result<void, std::string> create(App& app) {
  auto layer = app.states().get<OverlayLayer>();
  if (!layer) return std::unexpected(std::string("this desktop has no overlay window"));
  return layer->create();
}

void show(App& app) {
  if (auto layer = app.states().get<OverlayLayer>()) layer->show();
}

void hide(App& app) {
  if (auto layer = app.states().get<OverlayLayer>()) layer->hide();
}

}  // namespace corvane::dictation::overlay
