#pragma once
// Plain text of a stored rich text (RTF bytes through the rich-text engine, or plain WIN1252
// text as it is): one line per paragraph, lines separated by CR LF, as a rich-edit control
// without word wrap gives them. Characters outside WIN1252 become "?".
#include <string>
#include <string_view>

std::string RichTextPlain(std::string_view stored);
