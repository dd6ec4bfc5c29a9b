/*
 * Keeps each grade's categories as a tree owned through unique_ptr: the grade owns the roots and
 * each parent owns its children. The store also keeps a flat Index of raw pointers, sorted by
 * CategoryID, for binary-search lookup. Create links a node into its owner and into the index in
 * one step, and each node's destructor takes itself out of the index, so a freed node leaves it.
 * BuildGradeCategories turns query rows in any order into a tree by placing the rows whose parent
 * exists and retrying the rest.
 */
#include "CatUtils.h"

#include "Exception.h"

// ---- TCategory -------------------------------------------------------------------------------

TCategory* TCategory::Create(const std::string& name, int32_t categoryID, int32_t defaultSkin,
                             uint8_t categoryType, uint8_t categoryFlags, TCategory* parent,
                             TGradeTree* grade, bool hasDescription) {
  // Checked before allocating, because a node without a grade would have no owner to hold it.
  if (!grade) throw Exception("A category needs a grade");
  // Held by unique_ptr until it is moved into its owner, so the node is freed if anything throws
  // before then.
  std::unique_ptr<TCategory> node(new TCategory);
  node->CategoryName = name;
  node->CategoryID = categoryID;
  node->DefaultSkin = defaultSkin;
  node->CategoryType = categoryType;
  node->CategoryFlags = categoryFlags;
  node->Parent = parent;
  node->Grade = grade;
  node->HasDescription = hasDescription;
  // The raw pointer is taken before the move, because node is empty afterwards.
  TCategory* raw = node.get();
  if (parent) {
    parent->Children.push_back(std::move(node));
  } else {
    grade->Roots.push_back(std::move(node));
  }
  // A grade with no Owner leaves the node out of the key index, so FindCategory cannot find it.
  if (grade->Owner) grade->Owner->IndexInsert(raw);
  return raw;
}

// Children are popped one at a time, so each child's whole subtree is freed and leaves the index
// before this node removes itself.
TCategory::~TCategory() {
  while (!Children.empty()) Children.pop_back();
  if (Grade && Grade->Owner) Grade->Owner->IndexRemove(this);
}

std::string TCategory::GetDisplayName() const {
  // The text is searched for two backslash characters in a row. For example, Math, two
  // backslashes, then Fractions yields Fractions; a name without them is returned whole.
  const auto at = CategoryName.find("\\\\");
  return at == std::string::npos ? CategoryName : CategoryName.substr(at + 2);
}

// ---- TGradeTree ------------------------------------------------------------------------------

void TGradeTree::ClearTree() {
  Loaded = false;
  while (!Roots.empty()) Roots.pop_back();
}

// ---- TCategories -----------------------------------------------------------------------------

TCategories::~TCategories() {
  // Clear runs while Index is still a live member, so each node's destructor can still remove
  // itself from it.
  Clear();
}

std::string TCategories::GetDescription(TCategory*) {
  // The base store has nothing to read descriptions from; TIBCategories reads them from the
  // database.
  return {};
}

int TCategories::IndexSearch(int32_t categoryID) const {
  int low = 0, high = int(Index.size()) - 1;
  while (low <= high) {
    // Written as low + (high - low) / 2 so the sum of two large indexes cannot overflow.
    const int mid = low + (high - low) / 2;
    const int32_t key = Index[size_t(mid)]->CategoryID;
    if (key == categoryID) return mid;
    if (categoryID > key) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  // Example: with keys 3, 7, 9, searching for 8 goes mid=1 (7 < 8, low=2), then mid=2 (9 > 8,
  // high=1), and ends with low=2. The result is -3, and -(-3) - 1 = 2 is where 8 belongs.
  return -low - 1;
}

void TCategories::IndexInsert(TCategory* node) {
  const int at = IndexSearch(node->CategoryID);
  if (at >= 0) {
    // The earlier node with this key stays in its tree but can no longer be found through the
    // index.
    Index[size_t(at)] = node;
  } else {
    // Turns the negative result back into the insertion point; inserting there keeps Index sorted.
    Index.insert(Index.begin() + (-at - 1), node);
  }
}

void TCategories::IndexRemove(TCategory* node) {
  const int at = IndexSearch(node->CategoryID);
  // A later duplicate holds the slot: the live node stays findable.
  if (at >= 0 && Index[size_t(at)] == node) Index.erase(Index.begin() + at);
}

TCategory* TCategories::FindCategory(int32_t categoryID) const {
  const int at = IndexSearch(categoryID);
  return at >= 0 ? Index[size_t(at)] : nullptr;
}

void TCategories::ListRootCategories(int32_t gradeNumber, TStringObjectList* strings,
                                     int categoryType) const {
  if (!strings) return;
  for (const auto& grade : Grades) {
    // Only the first grade with the number is used: the return below ends the search even when
    // none of its roots match.
    if (grade->GradeNumber != gradeNumber) continue;
    for (const auto& root : grade->Roots)
      if (categoryType < 0 || root->CategoryType == categoryType)
        strings->push_back({root->CategoryName, root->CategoryID});
    return;
  }
}

std::string TCategories::GetGradeName(int32_t gradeNumber) const {
  for (const auto& grade : Grades)
    if (grade->GradeNumber == gradeNumber) return grade->GradeName;
  return {};
}

const TStringObjectList& TCategories::GetGradeList() {
  // Compared by count only, so the list is rebuilt after grades are added or cleared.
  if (GradeNames.size() != Grades.size()) {
    GradeNames.clear();
    for (const auto& grade : Grades) GradeNames.push_back({grade->GradeName, grade->GradeNumber});
  }
  return GradeNames;
}

void TCategories::Clear() {
  while (!Grades.empty()) Grades.pop_back();
  GradeNames.clear();
  Loaded = false;
  LanguageNumber = 0;
}

TGradeTree* TCategories::AddGrade(const std::string& name, int32_t gradeNumber,
                                  int32_t defaultSkin) {
  Grades.push_back(std::make_unique<TGradeTree>(name, gradeNumber, defaultSkin, this));
  return Grades.back().get();
}

void TCategories::BuildGradeCategories(int gradeIndex, const std::vector<TCatRecord>& rows) {
  // at() throws std::out_of_range for a bad index before anything is cleared.
  TGradeTree* grade = Grades.at(size_t(gradeIndex)).get();
  // Clearing first takes this grade's old nodes out of Index, so parentOf cannot return a node
  // that is about to be freed.
  grade->ClearTree();
  auto make = [&](const TCatRecord& r, TCategory* parent) {
    TCategory::Create(r.CategoryName, r.CategoryID, r.DefaultSkin, r.CategoryType, r.CategoryFlags,
                      parent, grade, r.HasDescription);
  };
  // A node belongs to the tree of the grade it is loaded for: a parent in another grade's tree
  // would own it while its grade frees it (and a reload of this grade would add it again), so
  // such a row is treated like one whose parent never appears.
  auto parentOf = [&](const TCatRecord& r) -> TCategory* {
    TCategory* parent = FindCategory(r.ParentID);
    return parent && parent->Grade == grade ? parent : nullptr;
  };
  // Points into rows, which does not change during the call.
  std::vector<const TCatRecord*> pending;
  for (const auto& row : rows) {
    if (row.ParentID == 0) {
      make(row, nullptr);
    } else if (TCategory* parent = parentOf(row)) {
      make(row, parent);
    } else {
      pending.push_back(&row);
    }
  }
  // Re-passes: each may place children whose parents the previous pass created.
  bool created = true;
  // Stops when a pass places nothing, so there are at most as many passes as rows. Example: rows
  // C(parent B), B(parent A), A(root). The first loop makes A and leaves C and B pending; pass 1
  // skips C and makes B; pass 2 makes C.
  while (!pending.empty() && created) {
    created = false;
    for (size_t i = 0; i < pending.size();) {
      if (TCategory* parent = parentOf(*pending[i])) {
        make(*pending[i], parent);
        // No ++i here, because the next pending row shifts into slot i.
        pending.erase(pending.begin() + long(i));
        created = true;
      } else {
        ++i;
      }
    }
  }
  // Parents that never appear (orphans, cycles): the rows are kept as roots.
  for (const TCatRecord* row : pending) make(*row, nullptr);
  grade->Loaded = true;
}
