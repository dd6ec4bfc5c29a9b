#include "MarkAllocation.h"

#include <charconv>

#include "CommaText.h"

namespace {

// A whole decimal integer with an optional sign, else 0.
int32_t ToIntDef0(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] >= '0' && s[1] <= '9') s.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? v : 0;
}

}  // namespace

TMarkAllocationContainer::TMarkAllocationContainer(std::string_view text) {
  const auto items = SplitCommaText(text);
  for (size_t i = 0; i < Marks.size(); ++i) Marks[i] = i < items.size() ? ToIntDef0(items[i]) : 0;
  PerBlankShare = text.find('P') != std::string_view::npos;
  MarksPerBlank = text.find('O') == std::string_view::npos;
}

int32_t TMarkAllocationContainer::GetMark(int32_t questionType) const {
  if (questionType < 1 || questionType > 4) return 0;
  return Marks[size_t(questionType - 1)];
}

std::string ExerciseMarkAllocation(std::string_view markAlloc) {
  if (markAlloc.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return kDefaultMarkAllocation;
  return std::string(markAlloc);
}
