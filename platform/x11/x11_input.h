// X11 input in the program's terms: the shift state of an event's state mask and the button of a button
// event.
#pragma once
#include "window/controls.h"

// Modifier and button masks of an X event state as TShiftState.
TShiftState ShiftStateFromX(unsigned state);
// The button of an X button event; false for the wheel and extra buttons, which mean nothing here.
bool MouseButtonFromX(unsigned xButton, TMouseButton& button);
