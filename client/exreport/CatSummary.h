#pragma once
// One line naming a set of categories with their ancestors, common ancestors shared:
// "Root - Child : Grandchild, Sibling; Other child / Next root".
#include <string>
#include <vector>

class TCategory;

std::string BuildCategorySummary(const std::vector<TCategory*>& categories);
