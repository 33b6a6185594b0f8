// Turning a C-library date format (strftime conversions, as a locale's D_FMT) into a short-date pattern.
#pragma once
#include <string>
#include <string_view>

// %d -> dd, %e -> d, %m -> MM, %y -> yy, %Y -> yyyy, %b/%h -> MMM, %B -> MMMM, %a -> ddd, %A -> dddd,
// %D -> MM/dd/yy, %F -> yyyy-MM-dd, %% -> a literal "%"; "/" stays the separator token and every other
// character becomes quoted text, so nothing in a locale's format is read as a pattern letter. The
// century has no token: %C%y -> yyyy, and a %C not followed at once by %y gives nothing. Era
// conversions fall back to the plain year forms (%EC -> %C, %Ey -> %y, %EY -> %Y, so %EC%Ey -> yyyy),
// and the O modifier's other digits to the plain ones (%OC%Oy -> yyyy). The "-" and "_" flags drop the
// padding (%-d -> d, %_m -> M: a space has no place in a file name, as with %e); other flags and widths
// are ignored, and conversions that are no part of a date (hours, time zones …) give nothing.
std::string PatternFromStrftime(std::string_view format);
