#pragma once
// A list of texts each with an attached integer (a key or a number), as the lists of grades,
// subjects and languages carry them.
#include <cstdint>
#include <string>
#include <vector>

struct TStringObject {
  std::string Text;
  int32_t Object = 0;
  bool operator==(const TStringObject&) const = default;
};
using TStringObjectList = std::vector<TStringObject>;
