// Which monitors the window covers: the --monitor value and the desk's outputs in, the covered outputs out.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "platform/outputs.h"

enum class TMonitorChoice {
  Primary,  // the output the system calls primary, else the first one it lists
  Pointer,  // the output under the pointer at start, else the primary one
  All,      // every output; the one Pointer would pick first
};

// "primary", "pointer" or "all"; nothing for any other word.
std::optional<TMonitorChoice> MonitorChoiceNamed(std::string_view name);

// The outputs to cover; outputs without an area are never chosen. The first is the main one, where the
// how-to picture and the error box show; the others follow in the order listed. Empty only when no
// output has an area. `pointer` is in desktop pixels, where the system tells it.
std::vector<TOutput> ChooseOutputs(const std::vector<TOutput>& outputs, TMonitorChoice choice,
                                   std::optional<TPoint> pointer);

// Of monitors (in the window's pixels), the one holding `point`, else the nearest one; empty when there
// are none. A drag that leaves its monitor stays on it.
TRect MonitorHolding(const std::vector<TRect>& monitors, TPoint point);

// `point` moved into `monitor` (its right and bottom edges included: a selection's exclusive corner may
// lie there).
TPoint ConfinedTo(TPoint point, const TRect& monitor);
