#pragma once
// Conversions between the program's three text forms: WIN1252 bytes (database text, packed
// records), UTF-16 (wide text) and UTF-8 (Qt, file names, tools).
#include <string>
#include <string_view>

std::u16string Win1252ToUtf16(std::string_view text);
// Characters without a WIN1252 code become replacement.
std::string Utf16ToWin1252(std::u16string_view text, char replacement = '?');
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Win1252ToUtf8(std::string_view text);
std::string Utf8ToWin1252(std::string_view text, char replacement = '?');

// The Unicode code point of one WIN1252 byte; 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to
// themselves (as Windows does).
char16_t Win1252ToUnicode(unsigned char c);
// The WIN1252 byte of a code point, or -1 when there is none.
int UnicodeToWin1252(char32_t c);

// Upper and lower case of WIN1252 text, letters with accents included (as the server's UPPER).
std::string Win1252UpperCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
