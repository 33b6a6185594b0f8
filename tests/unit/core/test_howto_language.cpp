// The how-to picture's language: from the locale settings of a POSIX environment and from the names the
// systems give, and the picture the window then shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bmp.h"
#include "tests/support/headless_session.h"
#include "window/howto_language.h"

namespace {

using enum THowtoLanguage;

TEST(HowtoLanguage, FromTheLocaleEnvironment) {
  struct Row {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
    THowtoLanguage expected;
  } rows[] = {
      {"", "", "", "", English},                                 // nothing set
      {"", "", "C", "", English},
      {"", "", "ja_JP.UTF-8", "", Japanese},
      {"", "", "de_DE.UTF-8", "", German},
      {"", "", "de_AT@euro", "", German},
      {"", "", "fr_CA.UTF-8", "", French},
      {"", "", "es_MX.UTF-8", "", Spanish},
      {"", "", "en_GB.UTF-8", "", English},
      {"", "", "ko_KR.UTF-8", "", English},                      // no picture: English
      {"", "", "zh_CN.UTF-8", "", ChineseSimplified},
      {"", "", "zh_SG.GB2312", "", ChineseSimplified},
      {"", "", "zh", "", ChineseSimplified},
      {"", "", "zh_TW.UTF-8", "", English},                      // traditional script: none of ours
      {"", "", "zh_HK.UTF-8", "", English},
      {"", "ja_JP.UTF-8", "de_DE.UTF-8", "", Japanese},          // LC_MESSAGES before LANG
      {"fr_FR.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", "", French},  // LC_ALL before both
      {"C", "ja_JP.UTF-8", "de_DE.UTF-8", "", English},          // LC_ALL=C wins
      {"", "", "de_DE.UTF-8", "es:fr", Spanish},                 // LANGUAGE before the locale
      {"", "", "de_DE.UTF-8", "ko:fr_FR:ja", French},            // its first name with a picture
      {"", "", "de_DE.UTF-8", "en_US:ja", English},              // English is a choice of its own
      {"", "", "de_DE.UTF-8", "ko", English},                    // it replaces the locale, as in gettext
      {"", "", "de_DE.UTF-8", "::", German},                     // names nothing
      {"", "", "C", "ja", English},                              // not under the C locale
      {"", "", "POSIX", "ja", English},
      {"C.UTF-8", "", "de_DE.UTF-8", "ja", English},
      {"", "", "", "ja", English},                               // nor with no locale at all
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "LC_ALL=" << r.lcAll << " LC_MESSAGES=" << r.lcMessages
                                    << " LANG=" << r.lang << " LANGUAGE=" << r.language);
    EXPECT_EQ(HowtoLanguageFor(LanguagesFromLocaleEnvironment(r.lcAll, r.lcMessages, r.lang, r.language)),
              r.expected);
  }
}

TEST(HowtoLanguage, FromTheNamesASystemGives) {
  struct Row {
    std::vector<std::string> names;
    THowtoLanguage expected;
  } rows[] = {
      {{}, English},
      {{"ja-JP"}, Japanese},
      {{"JA"}, Japanese},
      {{"de-CH", "en-US"}, German},
      {{"fr"}, French},
      {{"es-419"}, Spanish},
      {{"zh-CN"}, ChineseSimplified},
      {{"zh-Hans"}, ChineseSimplified},
      {{"zh-Hans-HK"}, ChineseSimplified},  // the script decides over the place
      {{"zh_Hans"}, ChineseSimplified},
      {{"zh-Hant-TW", "ja-JP"}, Japanese},   // no traditional picture: the next wish
      {{"zh-MO"}, English},
      {{"pt-BR", "es-ES"}, Spanish},
      {{"nl-NL", "sv-SE"}, English},
      {{"", "de"}, German},
      {{"jav"}, English},                    // a language whose code merely starts like one of ours
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.names));
    EXPECT_EQ(HowtoLanguageFor(r.names), r.expected);
  }
}

TEST(HowtoLanguage, TheWindowShowsThePictureOfTheUsersLanguage) {
  struct Row {
    std::vector<std::string> names;
    THowtoLanguage language;
  } rows[] = {{{}, English}, {{"de_DE.UTF-8"}, German}, {{"ja_JP.UTF-8"}, Japanese}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.names));
    HeadlessPlatform platform;
    platform.languages = r.names;
    TForm1 form(platform);
    const Bitmap expected = DecodeBmp(HowtoBmp(r.language).data, HowtoBmp(r.language).size);
    const Bitmap& shown = form.ImageHowto->Picture();
    ASSERT_EQ(shown.Width(), expected.Width());
    ASSERT_EQ(shown.Height(), expected.Height());
    int different = 0;
    for (int y = 0; y < expected.Height(); ++y)
      for (int x = 0; x < expected.Width(); ++x) different += shown.Pixel(x, y) != expected.Pixel(x, y);
    EXPECT_EQ(different, 0);
  }
}

}  // namespace
