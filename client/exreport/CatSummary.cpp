/*
 * Writes one summary line for a set of categories: BuildCategorySummary gathers each category with
 * its ancestors into a working set, then walks every root depth-first through children in that
 * set, and AppendCategory picks each separator from the change of depth since the previous name.
 */
#include "CatSummary.h"

#include <algorithm>
#include <set>

#include "CatUtils.h"

namespace {

struct TSummaryState {
  std::vector<const TCategory*> working;
  std::set<const TCategory*> inWorking, done;
  std::string text;
  int lastDepth = 0;
};

void AppendCategory(const TCategory* c, int depth, TSummaryState& s) {
  // A category already written is skipped, so each appears once.
  if (!s.done.insert(c).second) return;
  std::string separator;
  if (depth != s.lastDepth) {
    if (depth == 0)
      separator = " / ";
    else if (s.lastDepth > depth)
      separator = "; ";
    else if (s.lastDepth != 0)
      separator = " : ";
    else
      separator = " - ";
  } else if (depth != 0) {
    separator = ", ";
  } else if (!s.text.empty() || s.done.size() > 1) {
    separator = " / ";
  }
  s.text += separator + c->GetDisplayName();
  s.lastDepth = depth;
  for (int i = 0; i < c->ChildCount(); ++i)
    if (s.inWorking.count(c->GetChild(i))) AppendCategory(c->GetChild(i), depth + 1, s);
}

}  // namespace

std::string BuildCategorySummary(const std::vector<TCategory*>& categories) {
  TSummaryState s;
  for (const TCategory* c : categories)
    // Each category with its ancestors; a parent chain that loops stops where it meets itself.
    for (const TCategory* p = c; p && s.inWorking.insert(p).second; p = p->Parent)
      s.working.push_back(p);
  for (const TCategory* c : s.working)
    if (!c->Parent) AppendCategory(c, 0, s);
  return s.text;
}
