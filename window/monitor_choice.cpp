// The choice of the monitors to cover.
#include "window/monitor_choice.h"

#include <algorithm>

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
  if (usable.empty() || choice == TMonitorChoice::All) return usable;
  auto first = [&](auto&& holds) { return std::find_if(usable.begin(), usable.end(), holds); };
  auto chosen = usable.end();
  if (choice == TMonitorChoice::Pointer && pointer)
    chosen = first([&](const TOutput& o) { return o.Rect.Contains(pointer->X, pointer->Y); });
  if (chosen == usable.end()) chosen = first([](const TOutput& o) { return o.Primary; });
  if (chosen == usable.end()) chosen = usable.begin();
  return {*chosen};
}
