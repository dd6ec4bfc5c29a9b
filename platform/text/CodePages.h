#pragma once
// ANSI code pages of locales and conversion between them and UTF-16, as the rich-text control
// needs them: the locale's default ANSI code page, and text converted in that code page.
#include <cstdint>
#include <string>
#include <string_view>

using LCID = uint32_t;

// The code page every conversion falls back to (the platform's ANSI code page).
constexpr uint32_t kDefaultAnsiCodePage = 1252;
constexpr LCID kLocaleEnglishUS = 0x0409;

// The locale of the user's environment (LC_ALL, LC_CTYPE, LANG), as a locale identifier; the
// English (United States) one when the environment names none that is known.
LCID GetSystemDefaultLCID();
// The default ANSI code page of a locale; 0 for a locale that has only Unicode text (callers
// then use the ANSI code page); kDefaultAnsiCodePage for an unknown locale.
uint32_t CodePageFromLCID(LCID locale);
// The ANSI code page of an RTF character set (\fcharset); 0 when the set has none of its own
// (ANSI, default, symbol).
uint32_t CodePageFromCharset(uint8_t charset);

// Conversions in a code page (0 stands for the ANSI code page). Bytes that the code page does not
// define become U+FFFD; characters it cannot hold become '?'. 1252 keeps the platform's mapping
// of its five undefined bytes to U+0081, U+008D, U+008F, U+0090 and U+009D.
std::u16string AnsiToWideCP(std::string_view text, uint32_t codePage);
std::string WideToAnsiCP(std::u16string_view text, uint32_t codePage);
// Whether the code page can be converted here at all.
bool CodePageSupported(uint32_t codePage);

// Case-blind comparison of two wide texts: 0 equal, below 0 less, above 0 greater. Letters of
// every script fold alike whatever the locale, so the locale only selects nothing beyond that.
int CompareTextW(LCID locale, std::u16string_view a, std::u16string_view b);
