// The category summary line over a hand-made category tree.
#include <gtest/gtest.h>

#include "CatSummary.h"
#include "CatUtils.h"

TEST(CategorySummary, SharesAncestorsWithTheSeparatorsOfEachStep) {
  TCategories store;
  TGradeTree* grade = store.AddGrade("Grade 10", 10, 0);
  // Every category sits in the one grade and gets the same fixed arguments; only the name, id and
  // parent vary.
  auto make = [&](const std::string& name, int32_t id, TCategory* parent) {
    return TCategory::Create(name, id, 0, 11, 0, parent, grade, false);
  };
  TCategory* r = make("R", 1, nullptr);
  TCategory* c = make("C", 2, r);
  TCategory* g1 = make("G1", 3, c);
  TCategory* g2 = make("G2", 4, c);
  TCategory* d = make("D", 5, r);
  TCategory* s = make("Topics\\\\S", 6, nullptr);  // the display name drops the prefix
  TCategory* t = make("T", 7, nullptr);
  EXPECT_EQ(BuildCategorySummary({}), "");
  // The shared ancestors R and C print once, joined by " - ", then ": " and the siblings separated
  // by commas.
  EXPECT_EQ(BuildCategorySummary({g1, g2}), "R - C : G1, G2");
  // A second branch under the same root follows after "; ".
  EXPECT_EQ(BuildCategorySummary({g2, g1, d}), "R - C : G1, G2; D")
      << "child order, not list order";
  // Unrelated top-level categories are joined by " / ".
  EXPECT_EQ(BuildCategorySummary({s, t}), "S / T");
  EXPECT_EQ(BuildCategorySummary({g1, g1, c, nullptr}), "R - C : G1") << "each once, nulls skipped";
  EXPECT_EQ(BuildCategorySummary({d, s}), "R - D / S");
}
