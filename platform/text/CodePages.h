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

// A character every font of a Windows character set (LOGFONT lfCharSet) carries: the test of
// whether a face serves the set. DEFAULT_CHARSET is the ANSI set; 0 for an unknown set and for
// the symbol set, which no character stands for.
char32_t CharsetSampleChar(int charset);

// The Unicode character of a code of a symbol font (charset 2): the Symbol font's codes where
// Unicode has them (0xB7 the bullet, Greek letters, operators) and the list bullets of
// Wingdings; their other codes stay in the private range U+F0xx that symbol fonts are drawn
// from. Other symbol fonts keep their codes.
char16_t SymbolFontChar(std::string_view face, uint8_t code);
// Whether SymbolFontChar knows the face's codes (Symbol, Wingdings).
bool IsMappedSymbolFace(std::string_view face);
// Text written in a symbol font of a known face as Unicode: each unit 0x20-0xFF and each
// U+F020-U+F0FF (how wide text addresses a symbol font) becomes its character; others stay.
std::u16string SymbolFontText(std::string_view face, std::u16string_view text);
