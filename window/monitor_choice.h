// Which monitors the window covers: the --monitor value and the desk's outputs in, the covered outputs out.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "platform/outputs.h"

enum class TMonitorChoice {
  Primary,  // the output the system calls primary, else the first one it lists
  Pointer,  // the output under the pointer at start, else the primary one
  All,      // every output
};

// "primary", "pointer" or "all"; nothing for any other word.
std::optional<TMonitorChoice> MonitorChoiceNamed(std::string_view name);

// The outputs to cover, in the order listed; outputs without an area are never chosen. Empty only when
// no output has an area. `pointer` is in desktop pixels, where the system tells it.
std::vector<TOutput> ChooseOutputs(const std::vector<TOutput>& outputs, TMonitorChoice choice,
                                   std::optional<TPoint> pointer);
