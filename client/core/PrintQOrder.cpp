#include "PrintQOrder.h"

#include <algorithm>
#include <string>

int32_t TQuestionPrintOrder::Add(int32_t questionID, int32_t graphicID, int32_t type,
                                 int32_t docID) {
  if (Built) throw Exception("Print order: a question cannot be added after the order is built");
  TEntry e;
  e.questionID = questionID;
  e.graphicRef = graphicID;
  e.docRef = docID;
  e.type = type;
  entries_.push_back(std::move(e));
  Count = int32_t(entries_.size());
  return Count - 1;
}

const TQuestionPrintOrder::TEntry& TQuestionPrintOrder::Current() const {
  if (Cursor < 0 || Cursor >= int32_t(entries_.size()))
    throw Exception("Print order: no entry at position " + std::to_string(Cursor) + " of " +
                    std::to_string(entries_.size()));
  return entries_[size_t(Cursor)];
}

int32_t TQuestionPrintOrder::GetQuestionID() const {
  return Current().cluster ? 0 : Current().questionID;
}
TQuestionPrintOrder* TQuestionPrintOrder::GetCluster() const {
  return Current().cluster.get();
}
int32_t TQuestionPrintOrder::GetQuestionType() const {
  return Current().type;
}

// A 1-based addendum number resolved to its stored ID; 0 for none. Before Build the reference is
// still the FileID itself.
int32_t TQuestionPrintOrder::AddendumAt(int32_t ref) const {
  if (!Built) return ref;
  if (ref < 1 || ref > int32_t(addenda_.size())) return 0;
  return addenda_[size_t(ref - 1)];
}

int32_t TQuestionPrintOrder::GetGraphicID() const {
  return AddendumAt(Current().graphicRef);
}
int32_t TQuestionPrintOrder::GetDocID() const {
  return Built ? -AddendumAt(Current().docRef) : Current().docRef;
}
int32_t TQuestionPrintOrder::GetGraphicAddendumIndex() const {
  return Built && Current().graphicRef > 0 ? Current().graphicRef - 1 : -1;
}
int32_t TQuestionPrintOrder::GetDocAddendumIndex() const {
  return Built && Current().docRef > 0 ? Current().docRef - 1 : -1;
}

int32_t TQuestionPrintOrder::GetAddendumID(int32_t i) const {
  if (i < 0 || i >= int32_t(addenda_.size()))
    throw Exception("Print order: addendum index " + std::to_string(i) + " out of range");
  return addenda_[size_t(i)];
}
int32_t TQuestionPrintOrder::GetClusterAddendum(int32_t i) const {
  if (i < 0 || i >= int32_t(clusterAddenda_.size()))
    throw Exception("Print order: cluster addendum index " + std::to_string(i) + " out of range");
  return clusterAddenda_[size_t(i)];
}

// The 1-based number of an addendum, appending it at its first reference.
int32_t TQuestionPrintOrder::NumberOf(int32_t addendumID) {
  auto it = std::find(addenda_.begin(), addenda_.end(), addendumID);
  if (it != addenda_.end()) return int32_t(it - addenda_.begin()) + 1;
  addenda_.push_back(addendumID);
  return int32_t(addenda_.size());
}

void TQuestionPrintOrder::Build(bool sortByType, bool groupAddenda,
                                const std::array<uint8_t, 5>& typeOrder) {
  if (Built) return;
  if (sortByType) {
    // Stable by the position of the type in typeOrder; a type named twice takes nothing the
    // second time, and types not named keep their relative order behind the named ones.
    std::vector<TEntry> sorted;
    std::vector<bool> taken(entries_.size(), false);
    for (uint8_t type : typeOrder)
      for (size_t i = 0; i < entries_.size(); ++i)
        if (!taken[i] && entries_[i].type == type) {
          taken[i] = true;
          sorted.push_back(std::move(entries_[i]));
        }
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!taken[i]) sorted.push_back(std::move(entries_[i]));
    entries_ = std::move(sorted);
  }
  // A question's graphic is numbered before its document; an ID <= 0 is no addendum.
  for (TEntry& e : entries_) {
    e.graphicRef = e.graphicRef > 0 ? NumberOf(e.graphicRef) : 0;
    e.docRef = e.docRef > 0 ? NumberOf(-e.docRef) : 0;
  }
  Built = true;
  if (groupAddenda) GroupClusters();
  Count = int32_t(entries_.size());
}

void TQuestionPrintOrder::GroupClusters() {
  // Connected groups of addenda: one question referring to two addenda connects them.
  const size_t n = addenda_.size();
  std::vector<int32_t> clusterOf(n, -1);       // by 0-based addendum index
  std::vector<std::vector<int32_t>> clusters;  // members as 1-based addendum numbers
  for (int32_t a = 1; a <= int32_t(n); ++a) {
    if (clusterOf[size_t(a - 1)] < 0) {
      clusterOf[size_t(a - 1)] = int32_t(clusters.size());
      clusters.push_back({a});
    }
    int32_t c = clusterOf[size_t(a - 1)];
    for (const TEntry& e : entries_) {
      int32_t partner = e.graphicRef == a ? e.docRef : e.docRef == a ? e.graphicRef : 0;
      if (partner <= 0) continue;
      int32_t d = clusterOf[size_t(partner - 1)];
      if (d < 0) {
        clusterOf[size_t(partner - 1)] = c;
        clusters[size_t(c)].push_back(partner);
      } else if (d != c) {
        // Merge into the partner's cluster. A partner already in this cluster needs nothing:
        // merging a cluster into itself would empty it.
        for (int32_t m : clusters[size_t(c)]) {
          clusters[size_t(d)].push_back(m);
          clusterOf[size_t(m - 1)] = d;
        }
        clusters[size_t(c)].clear();
        c = d;
      }
    }
  }

  std::vector<TEntry> root;
  std::vector<TEntry> rest = std::move(entries_);
  std::vector<bool> moved(rest.size(), false);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (moved[i]) continue;
    TEntry& e = rest[i];
    if (e.graphicRef == 0 && e.docRef == 0) {
      root.push_back(std::move(e));
      continue;
    }
    const int32_t c = clusterOf[size_t((e.graphicRef > 0 ? e.graphicRef : e.docRef) - 1)];
    auto inCluster = [&](int32_t ref) { return ref > 0 && clusterOf[size_t(ref - 1)] == c; };
    auto nested = std::make_unique<TQuestionPrintOrder>();
    nested->addenda_ = addenda_;
    for (size_t j = i; j < rest.size(); ++j)
      if (!moved[j] && (inCluster(rest[j].graphicRef) || inCluster(rest[j].docRef))) {
        moved[j] = true;
        nested->entries_.push_back(std::move(rest[j]));
      }
    for (int32_t m : clusters[size_t(c)]) nested->clusterAddenda_.push_back(m - 1);
    nested->Count = int32_t(nested->entries_.size());
    nested->Built = true;
    nested->Parent = this;
    TEntry entry;
    entry.type = -1;
    entry.cluster = std::move(nested);
    root.push_back(std::move(entry));
  }
  entries_ = std::move(root);
}
