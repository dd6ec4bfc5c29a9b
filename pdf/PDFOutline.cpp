/*
 * Builds the document outline as a tree of items that TPDFOutlines owns in one vector, kept in
 * insertion order. Items point to their parent, siblings and children through raw pointers into
 * that vector. Add links a new item after its last sibling, and Delete unlinks an item and
 * everything under it. Save writes every item, then the root dictionary with the first and last
 * top-level items.
 */
#include "PDFOutline.h"

#include <algorithm>

#include "Exception.h"
#include "PDFMisc.h"

TPDFOutlineItem::TPDFOutlineItem(TPDFOutlines* owner, TPDFOutlineItem* parent, std::string title,
                                 TPDFObject* page, double top)
    : TPDFObject(owner->Engine()),
      owner_(owner),
      parent_(parent),
      title_(std::move(title)),
      page_(page),
      top_(top) {}

// Counts all items beneath, not just the direct children. For example, two children where one has
// three children gives 5.
int TPDFOutlineItem::DescendantCount() const {
  int n = int(children_.size());
  for (auto* c : children_) n += c->DescendantCount();
  return n;
}

void TPDFOutlineItem::Save() {
  engine_->StartObj(GetID());
  engine_->SaveToStream("/Title " + CryptString(PDFTextString(title_)));
  // Top-level items name the outline root as their parent.
  engine_->SaveToStream("/Parent " + RefStr(parent_ ? parent_->GetID() : owner_->GetID()));
  if (prev_) engine_->SaveToStream("/Prev " + RefStr(prev_->GetID()));
  if (next_) engine_->SaveToStream("/Next " + RefStr(next_->GetID()));
  if (!children_.empty()) {
    engine_->SaveToStream("/First " + RefStr(children_.front()->GetID()));
    engine_->SaveToStream("/Last " + RefStr(children_.back()->GetID()));
    engine_->SaveToStream("/Count " + IStr(DescendantCount()));
  }
  if (page_)
    engine_->SaveToStream("/Dest [" + RefStr(page_->GetID()) + " /FitH " + FloatStr(top_) + "]");
  engine_->CloseObj();
}

TPDFOutlines::~TPDFOutlines() = default;

TPDFOutlineItem* TPDFOutlines::Add(TPDFOutlineItem* parent, const std::string& title,
                                   TPDFObject* page, double top) {
  // A parent must be an item of this outline; the check is a linear search of items_.
  if (parent &&
      std::none_of(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == parent; }))
    throw Exception("Outline parent does not belong to this outline");
  auto item = std::make_unique<TPDFOutlineItem>(this, parent, title, page, top);
  TPDFOutlineItem* raw = item.get();
  // Siblings: the children of the parent, or the top-level items.
  TPDFOutlineItem* last = nullptr;
  if (parent) {
    if (!parent->children_.empty()) last = parent->children_.back();
    parent->children_.push_back(raw);
  } else {
    // Because items_ keeps insertion order and erasing preserves it, the newest item with no
    // parent is the last top-level sibling.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (!(*it)->parent_) {
        last = it->get();
        break;
      }
  }
  if (last) {
    last->next_ = raw;
    raw->prev_ = last;
  }
  items_.push_back(std::move(item));
  return raw;
}

void TPDFOutlines::Delete(TPDFOutlineItem* item) {
  if (!item) return;
  while (!item->children_.empty()) Delete(item->children_.back());
  if (item->prev_) item->prev_->next_ = item->next_;
  if (item->next_) item->next_->prev_ = item->prev_;
  if (item->parent_) std::erase(item->parent_->children_, item);
  std::erase_if(items_, [&](const auto& i) { return i.get() == item; });
}

void TPDFOutlines::Clear() {
  items_.clear();
}

void TPDFOutlines::Save() {
  if (items_.empty()) return;
  // Items are written before the root. /First and /Last are the top-level items that have no
  // previous or no next sibling.
  for (auto& item : items_) item->Save();
  engine_->StartObj(GetID());
  engine_->SaveToStream("/Type /Outlines");
  engine_->SaveToStream("/Count " + IStr(GetCount()));
  for (auto& item : items_)
    if (!item->parent_ && !item->prev_) engine_->SaveToStream("/First " + RefStr(item->GetID()));
  for (auto& item : items_)
    if (!item->parent_ && !item->next_) engine_->SaveToStream("/Last " + RefStr(item->GetID()));
  engine_->CloseObj();
}
