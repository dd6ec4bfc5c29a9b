#pragma once
// The string-list comma text of the component library: items separated by commas, or by
// white space (any character up to a space) outside double quotes; a double-quoted item may hold
// separators, with "" standing for one quote.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommaText(std::string_view text);
// The reverse: items holding separators or quotes are quoted.
std::string JoinCommaText(const std::vector<std::string>& items);
