// UTF-8 <-> UTF-16: the core speaks UTF-8, every W call of Windows takes and gives UTF-16.
#pragma once
#include <string>
#include <string_view>

// Invalid sequences become U+FFFD either way.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
