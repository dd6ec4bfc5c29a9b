#pragma once
// Rich text for the demo bank's stems, options and passages.
//
// Content is written in UTF-8 with a light mark-up, one paragraph per line:
//   **bold**, //italic//, __underlined__;
//   a line starting "* " is a bulleted item, one starting "# " a numbered item;
//   a line starting "= " is a bold heading.
// The result is WIN1252 bytes: RTF as a Rich Edit 2.0 control writes it, or plain text.
#include <string>
#include <string_view>

// RTF document of the mark-up (WIN1252, characters above 127 as \'xx escapes).
std::string MarkupToRtf(std::string_view utf8Markup);

// Plain WIN1252 text of the mark-up: emphasis dropped, items kept with "- " or "n. ",
// paragraphs separated by CR LF.
std::string MarkupToPlain(std::string_view utf8Markup);
