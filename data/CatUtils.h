#pragma once
// The category store: grades (school years) of one language, each with a tree of categories,
// every category findable by its key. Storage-neutral; CatUtils_ib.h fills it from the database.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StringObjectList.h"

class TCategories;
class TGradeTree;

class TCategory {
 public:
  // Links the node: into the parent's children, or the grade's roots when it has no parent;
  // always into the store's key index. The parent or the grade owns it.
  static TCategory* Create(const std::string& name, int32_t categoryID, int32_t defaultSkin,
                           uint8_t categoryType, uint8_t categoryFlags, TCategory* parent,
                           TGradeTree* grade, bool hasDescription);
  // Frees the children last to first and takes the node out of the key index (unless a later
  // node with the same key holds that place).
  virtual ~TCategory();
  TCategory(const TCategory&) = delete;
  TCategory& operator=(const TCategory&) = delete;

  int32_t CategoryID = 0;
  std::string CategoryName;  // may carry a path-like prefix ending in two backslashes
  int32_t DefaultSkin = 0;
  uint8_t CategoryType = 0;  // 1 = subject
  uint8_t CategoryFlags = 0;
  TGradeTree* Grade = nullptr;  // not owned
  TCategory* Parent = nullptr;  // not owned; nullptr for a root
  bool HasDescription = false;

  // The text after the first two consecutive backslashes, or the whole name.
  std::string GetDisplayName() const;
  TCategory* GetChild(int i) const { return Children.at(size_t(i)).get(); }
  int ChildCount() const { return int(Children.size()); }

  std::vector<std::unique_ptr<TCategory>> Children;  // in creation order

 protected:
  TCategory() = default;
};

class TGradeTree {
 public:
  TGradeTree(const std::string& name, int32_t gradeNumber, int32_t defaultSkin, TCategories* owner)
      : GradeName(name), GradeNumber(gradeNumber), DefaultSkin(defaultSkin), Owner(owner) {}
  virtual ~TGradeTree() { ClearTree(); }
  TGradeTree(const TGradeTree&) = delete;
  TGradeTree& operator=(const TGradeTree&) = delete;

  // Frees the roots last to first; Loaded := false.
  void ClearTree();

  std::string GradeName;
  int32_t GradeNumber = 0;
  int32_t DefaultSkin = 0;
  std::vector<std::unique_ptr<TCategory>> Roots;
  TCategories* Owner = nullptr;
  bool Loaded = false;
};

// A category row whose parent may not be known yet.
struct TCatRecord {
  std::string CategoryName;
  int32_t CategoryID = 0;
  int32_t ParentID = 0;
  int32_t DefaultSkin = 0;
  uint8_t CategoryType = 0;
  uint8_t CategoryFlags = 0;
  bool HasDescription = false;
};

class TCategories {
 public:
  TCategories() = default;
  virtual ~TCategories();
  TCategories(const TCategories&) = delete;
  TCategories& operator=(const TCategories&) = delete;

  virtual std::string GetDescription(TCategory* category);  // empty here
  virtual void LoadGrades(int32_t /*language*/) {}
  virtual void LoadAll(int32_t /*language*/) {}
  virtual void EnsureGradeLoaded(int32_t /*gradeNumber*/, bool /*force*/) {}

  TCategory* FindCategory(int32_t categoryID) const;
  // The roots of the first grade with that number whose type equals categoryType (negative: all),
  // as name with CategoryID; nothing when strings is nullptr or no grade has the number.
  void ListRootCategories(int32_t gradeNumber, TStringObjectList* strings, int categoryType) const;
  std::string GetGradeName(int32_t gradeNumber) const;
  // Grade names with grade numbers, refilled when the number of grades changed.
  const TStringObjectList& GetGradeList();
  // Frees every grade with its tree.
  void Clear();

  // Builds the tree of grade gradeIndex from rows in the order the query returned them: roots
  // and rows whose parent is already in the store at once, the others after re-passes, and
  // rows whose parent never appears (orphans, cycles) as roots. The grade is cleared first and
  // marked loaded after.
  void BuildGradeCategories(int gradeIndex, const std::vector<TCatRecord>& rows);
  // Appends a grade.
  TGradeTree* AddGrade(const std::string& name, int32_t gradeNumber, int32_t defaultSkin);

  std::vector<std::unique_ptr<TGradeTree>> Grades;  // in load order
  bool Loaded = false;
  std::vector<TCategory*> Index;  // every node, ascending CategoryID
  TStringObjectList GradeNames;
  int32_t LanguageNumber = 0;

  // Key index operations.
  // The slot of the key, or -(insertion point) - 1 when absent.
  int IndexSearch(int32_t categoryID) const;
  // Inserts, or overwrites the slot of an equal key (the later node wins).
  void IndexInsert(TCategory* node);
  // Removes the node's slot only when it holds this very node.
  void IndexRemove(TCategory* node);
};
