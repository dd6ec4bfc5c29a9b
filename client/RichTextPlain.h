#pragma once
// Plain text of a stored rich text (RTF bytes, or plain WIN1252 text as it is): one line per
// paragraph, lines separated by CR LF, as a rich-edit control without word wrap gives them.
#include <string>
#include <string_view>

std::string RichTextPlain(std::string_view stored);
