// The choice of the how-to picture's language.
#include "window/howto_language.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters for bytes above 127: where char is signed they would be negative, and tolower
  // is undefined for such values.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The C locale by any of its names: its texts are English.
bool IsCLocale(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C.";
}

// The subtags of a name without its codeset and modifier: "zh_Hans-CN.UTF-8@x" gives zh, hans, cn.
std::vector<std::string> Subtags(std::string_view name) {
  // With neither character present find_first_of gives npos, and substr then keeps the whole name.
  name = name.substr(0, name.find_first_of(".@"));
  std::vector<std::string> tags;
  size_t start = 0;
  // The <= lets an empty name still produce one empty tag, so the result is never empty;
  // HowtoLanguageOf relies on that when it calls front(). "de_" gives "de" and an empty tag.
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("_-", start), name.size());
    tags.push_back(Lower(name.substr(start, end - start)));
    start = end + 1;
  }
  return tags;
}

std::optional<THowtoLanguage> Chinese(const std::vector<std::string>& subtags) {
  // Starts after the language itself. The first deciding subtag wins, so zh-Hans-HK is simplified
  // although hk alone would give none; cn, sg and unknown subtags fall through to simplified.
  for (size_t i = 1; i < subtags.size(); ++i) {
    const std::string& t = subtags[i];
    if (t == "hans") return THowtoLanguage::ChineseSimplified;
    if (t == "hant" || t == "tw" || t == "hk" || t == "mo") return std::nullopt;
  }
  return THowtoLanguage::ChineseSimplified;
}

}  // namespace

std::vector<std::string> LanguagesFromLocaleEnvironment(std::string_view lcAll, std::string_view lcMessages,
                                                        std::string_view lang, std::string_view language) {
  const std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
  if (locale.empty()) return {};
  // Under the C locale LANGUAGE is ignored, even when it is set.
  if (IsCLocale(locale) || language.empty()) return {std::string(locale)};
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= language.size()) {
    const size_t end = std::min(language.find(':', start), language.size());
    // Empty entries are skipped: "de::fr" gives de and fr.
    if (end > start) names.emplace_back(language.substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) names.emplace_back(locale);  // a LANGUAGE of colons only names nothing
  return names;
}

std::optional<THowtoLanguage> HowtoLanguageOf(std::string_view name) {
  if (IsCLocale(name)) return THowtoLanguage::English;
  const std::vector<std::string> subtags = Subtags(name);
  // Whole subtags are compared, already in lower case, so "DE_at" matches German but "deu" matches
  // nothing.
  const std::string& language = subtags.front();
  if (language == "en") return THowtoLanguage::English;
  if (language == "ja") return THowtoLanguage::Japanese;
  if (language == "de") return THowtoLanguage::German;
  if (language == "fr") return THowtoLanguage::French;
  if (language == "es") return THowtoLanguage::Spanish;
  if (language == "zh") return Chinese(subtags);
  return std::nullopt;
}

THowtoLanguage HowtoLanguageFor(const std::vector<std::string>& languages) {
  // A name without a picture is passed over rather than ending the search: zh_TW followed by de
  // gives German. An empty list gives English.
  for (const std::string& name : languages)
    if (std::optional<THowtoLanguage> found = HowtoLanguageOf(name)) return *found;
  return THowtoLanguage::English;
}
