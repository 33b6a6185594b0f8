// The choice of the monitors to cover.
#include "window/monitor_choice.h"

#include <algorithm>

// Turns the monitor option into the outputs to cover, and keeps points on a single monitor.
// ChooseOutputs drops outputs without an area, settles on a main one and returns it alone or at
// the head of the rest. MonitorHolding and ConfinedTo work on plain rectangles and share Clamped.
std::optional<TMonitorChoice> MonitorChoiceNamed(std::string_view name) {
  if (name == "primary") return TMonitorChoice::Primary;
  if (name == "pointer") return TMonitorChoice::Pointer;
  if (name == "all") return TMonitorChoice::All;
  return std::nullopt;
}

std::vector<TOutput> ChooseOutputs(const std::vector<TOutput>& outputs, TMonitorChoice choice,
                                   std::optional<TPoint> pointer) {
  std::vector<TOutput> usable;
  std::copy_if(outputs.begin(), outputs.end(), std::back_inserter(usable),
               [](const TOutput& o) { return !o.Rect.IsEmpty(); });
  if (usable.empty()) return usable;
  auto first = [&](auto&& holds) { return std::find_if(usable.begin(), usable.end(), holds); };
  auto main = usable.end();
  if (choice != TMonitorChoice::Primary && pointer)
    main = first([&](const TOutput& o) { return o.Rect.Contains(pointer->X, pointer->Y); });
  // Still unset when the choice is Primary, the pointer is unknown, or it lies on no usable
  // output; the flagged primary is tried next, then the first one listed.
  if (main == usable.end()) main = first([](const TOutput& o) { return o.Primary; });
  if (main == usable.end()) main = usable.begin();
  if (choice != TMonitorChoice::All) return {*main};
  // Brings the main output to the front and keeps the others in order: A, B, C, D with C as main
  // becomes C, A, B, D.
  std::rotate(usable.begin(), main, std::next(main));
  return usable;
}

namespace {
int64_t Clamped(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }
}  // namespace

TRect MonitorHolding(const std::vector<TRect>& monitors, TPoint point) {
  TRect nearest;
  int64_t best = -1;
  for (const TRect& m : monitors) {
    if (m.Contains(point.X, point.Y)) return m;
    // The last pixel column is Right - 1, so a point at x = 1920 beside a monitor spanning 0 to
    // 1920 is 1 away, not 0.
    const int64_t dx = point.X - Clamped(point.X, m.Left, int64_t(m.Right) - 1);
    const int64_t dy = point.Y - Clamped(point.Y, m.Top, int64_t(m.Bottom) - 1);
    // A negative `best` means no monitor has been measured yet; on equal distances the earlier one
    // stays.
    if (best < 0 || dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = m;
  }
  return nearest;
}

TPoint ConfinedTo(TPoint point, const TRect& monitor) {
  return {int32_t(Clamped(point.X, monitor.Left, monitor.Right)),
          int32_t(Clamped(point.Y, monitor.Top, monitor.Bottom))};
}
