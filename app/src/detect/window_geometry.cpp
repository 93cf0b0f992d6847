// Where the floating windows go: sizes and places in physical pixels on one
// monitor's work area, 16 points from its edges.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "corvane/detect/windows.hpp"

namespace corvane::detect::windows {
namespace {

constexpr double kMarginPoints = 16;
constexpr double kToastW = 380, kToastH = 140;
constexpr double kCapsuleW = 340, kCapsuleH = 64;
constexpr double kPanelW = 380, kPanelH = 620;
constexpr std::string_view kPage = "index.html?surface={}";
constexpr std::string_view kPanelPage = "index.html?surface={}&panel";

std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

std::int32_t fit_axis(double logical, double scale, std::int32_t extent, std::int32_t m) {
  const std::int32_t limit = std::max(1, std::max(0, extent - 2 * m));
  return std::min(std::max(1, rounded(logical * scale)), limit);
}

WindowSpec spec_at(const Monitor& monitor, std::string label, std::string page, const Rect& at) {
  const double s = monitor.scale;
  return WindowSpec{std::move(label), std::move(page), at.x / s, at.y / s, at.w / s, at.h / s};
}

}  // namespace

std::int32_t margin(double scale) { return std::max(1, rounded(kMarginPoints * scale)); }

std::pair<std::int32_t, std::int32_t> fit(const Monitor& monitor, double w0, double h0) {
  const std::int32_t m = margin(monitor.scale);
  return {fit_axis(w0, monitor.scale, monitor.work_area.w, m), fit_axis(h0, monitor.scale, monitor.work_area.h, m)};
}

Rect bottom_right(const Monitor& monitor, double w0, double h0) {
  const auto [w, h] = fit(monitor, w0, h0);
  const Rect& a = monitor.work_area;
  const std::int32_t m = margin(monitor.scale);
  return {a.x + a.w - m - w, a.y + a.h - m - h, w, h};
}

Rect top_right(const Monitor& monitor, double w0, double h0) {
  const auto [w, h] = fit(monitor, w0, h0);
  const Rect& a = monitor.work_area;
  const std::int32_t m = margin(monitor.scale);
  return {a.x + a.w - m - w, a.y + m, w, h};
}

Rect top_centre(const Monitor& monitor, double w0, double h0) {
  const auto [w, h] = fit(monitor, w0, h0);
  const Rect& a = monitor.work_area;
  return {a.x + (a.w - w) / 2, a.y + margin(monitor.scale), w, h};
}

std::pair<std::int32_t, std::int32_t> held_inside(const Monitor& monitor, std::pair<std::int32_t, std::int32_t> spot,
                                                  std::int32_t w, std::int32_t h) {
  const Rect& a = monitor.work_area;
  return {std::clamp(spot.first, a.x, std::max(a.x, a.x + a.w - w)),
          std::clamp(spot.second, a.y, std::max(a.y, a.y + a.h - h))};
}

WindowSpec toast_spec(const Monitor& monitor) {
  return spec_at(monitor, std::string(kToastLabel), fmt::format(fmt::runtime(kPage), "toast"),
                 bottom_right(monitor, kToastW, kToastH));
}

WindowSpec capsule_spec(const Monitor& monitor, bool panel_open) {
  if (panel_open)
    return spec_at(monitor, std::string(kCapsuleLabel), fmt::format(fmt::runtime(kPanelPage), "capsule"),
                   top_right(monitor, kPanelW, kPanelH));
  return spec_at(monitor, std::string(kCapsuleLabel), fmt::format(fmt::runtime(kPage), "capsule"),
                 top_centre(monitor, kCapsuleW, kCapsuleH));
}

Rect panel_rect(const Monitor& monitor) { return top_right(monitor, kPanelW, kPanelH); }

std::pair<std::int32_t, std::int32_t> collapsed_size(const Monitor& monitor) {
  return fit(monitor, kCapsuleW, kCapsuleH);
}

Rect collapsed_centre(const Monitor& monitor) { return top_centre(monitor, kCapsuleW, kCapsuleH); }

}  // namespace corvane::detect::windows
