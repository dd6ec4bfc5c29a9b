#pragma once
// The document outline (bookmarks): a root and a tree of items, kept in a flat list in the
// order they were added.
#include <memory>
#include <string>
#include <vector>

#include "PDFEngine.h"

class TPDFOutlines;

class TPDFOutlineItem : public TPDFObject {
 public:
  TPDFOutlineItem(TPDFOutlines* owner, TPDFOutlineItem* parent, std::string title, TPDFObject* page,
                  double top);
  void Save() override;

  const std::string& Title() const { return title_; }
  TPDFOutlineItem* Parent() const { return parent_; }
  TPDFOutlineItem* Prev() const { return prev_; }
  TPDFOutlineItem* Next() const { return next_; }
  const std::vector<TPDFOutlineItem*>& Children() const { return children_; }
  // Items below this one, at any depth.
  int DescendantCount() const;

 private:
  friend class TPDFOutlines;
  TPDFOutlines* owner_;
  TPDFOutlineItem* parent_;
  TPDFOutlineItem* prev_ = nullptr;
  TPDFOutlineItem* next_ = nullptr;
  std::vector<TPDFOutlineItem*> children_;
  std::string title_;
  TPDFObject* page_;  // the destination page (not owned); none for an item with no target
  double top_;        // page units
};

class TPDFOutlines : public TPDFManager {
 public:
  explicit TPDFOutlines(TPDFEngine* engine) : TPDFManager(engine) {}
  ~TPDFOutlines() override;

  // Adds an item under parent (none: top level) that shows page at height top (page units).
  TPDFOutlineItem* Add(TPDFOutlineItem* parent, const std::string& title, TPDFObject* page,
                       double top);
  // Deletes an item and its whole subtree.
  void Delete(TPDFOutlineItem* item);
  TPDFOutlineItem* Item(int index) const { return items_.at(size_t(index)).get(); }

  void Clear() override;
  int GetCount() override { return int(items_.size()); }
  void Save() override;

 private:
  std::vector<std::unique_ptr<TPDFOutlineItem>> items_;
};
