#include "MarkAllocation.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

#include "CommaText.h"

namespace {

// A whole decimal integer with an optional sign, if the text is one.
std::optional<int32_t> ToInt(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] >= '0' && s[1] <= '9') s.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return v;
  return std::nullopt;
}

}  // namespace

TMarkAllocationContainer::TMarkAllocationContainer(std::string_view text) {
  const auto items = SplitCommaText(text);
  for (size_t i = 0; i < Marks.size(); ++i)
    Marks[i] = i < items.size() ? ToInt(items[i]).value_or(0) : 0;
  PerBlankShare = text.find('P') != std::string_view::npos;
  MarksPerBlank = text.find('O') == std::string_view::npos;
}

int32_t TMarkAllocationContainer::GetMark(int32_t questionType) const {
  if (questionType < 1 || questionType > 4) return 0;
  return Marks[size_t(questionType - 1)];
}

std::string ExerciseMarkAllocation(std::string_view markAlloc) {
  // A text that yields no mark at all (such as "x") is as good as none: the list stores no
  // marks for its questions, so the printout would count them by the default anyway.
  const auto items = SplitCommaText(markAlloc);
  const size_t count =
      std::min(items.size(), std::tuple_size_v<decltype(TMarkAllocationContainer::Marks)>);
  for (size_t i = 0; i < count; ++i)
    if (ToInt(items[i])) return std::string(markAlloc);
  return kDefaultMarkAllocation;
}
