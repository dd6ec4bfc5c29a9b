#pragma once
// The default marking of an exercise, from a comma text such as "2,4,3,2,P": the default marks
// of question types 1 to 4, and two switches given by the capital letters "P" and "O".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline const std::string kDefaultMarkAllocation = "2,4,3,2,P";

// The allocation an exercise's questions are marked by: the exercise's own "MarkAlloc" text, or
// the default when it has none (empty, blank, or no mark readable in it), so that every way of
// printing agrees.
std::string ExerciseMarkAllocation(std::string_view markAlloc);

class TMarkAllocationContainer {
 public:
  explicit TMarkAllocationContainer(std::string_view text);

  // The default marks of question types 1 to 4; 0 for any other type.
  int32_t GetMark(int32_t questionType) const;

  std::array<int32_t, 4> Marks{};  // types 1, 2, 3, 4
  bool PerBlankShare = false;      // a "P": the memorandum shows a cloze mark's share per blank
  bool MarksPerBlank = true;       // no "O": a cloze question's default mark counts per blank
};
