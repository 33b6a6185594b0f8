// Which language the how-to picture speaks: the user's language preferences, as the system states them,
// matched against the pictures the program carries.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"

// The languages a POSIX environment asks for, most wanted first, from the values of LC_ALL, LC_MESSAGES,
// LANG and LANGUAGE (empty: unset), read as gettext reads them: the first set one of LC_ALL, LC_MESSAGES
// and LANG names the locale; under any locale but C (C, POSIX, C.<codeset>), a set LANGUAGE, a list of
// names separated by colons, takes the locale's place. Empty when nothing is set.
std::vector<std::string> LanguagesFromLocaleEnvironment(std::string_view lcAll, std::string_view lcMessages,
                                                        std::string_view lang, std::string_view language);

// The picture of one language name: a POSIX locale ("de_DE.UTF-8", "zh_CN.GB18030", "sr_RS@latin") or a
// BCP 47 tag as Windows gives it ("zh-Hans-CN"); none when the program has no picture in that language.
// Chinese: the simplified picture for zh, zh_CN, zh_SG and the Hans script; none for the traditional
// script (Hant) and for Taiwan, Hong Kong and Macau.
std::optional<THowtoLanguage> HowtoLanguageOf(std::string_view name);

// The picture for a list of preferences, most wanted first: the first name with a picture, else English.
THowtoLanguage HowtoLanguageFor(const std::vector<std::string>& languages);
