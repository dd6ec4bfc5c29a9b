#pragma once
// The order in which a printout presents its questions, with the addenda (graphics and text
// passages of the resource pool) they refer to. Build optionally sorts by type, numbers the
// addenda by first reference and optionally gathers questions sharing addenda into clusters:
// each cluster is a nested order standing where its first question stood.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Exception.h"

class TQuestionPrintOrder {
 public:
  TQuestionPrintOrder() = default;
  TQuestionPrintOrder(const TQuestionPrintOrder&) = delete;
  TQuestionPrintOrder& operator=(const TQuestionPrintOrder&) = delete;

  // Appends one question; graphicID and docID are resource-pool FileIDs (0 = none). Returns the
  // entry index. Throws once the order is built: its references are addendum numbers then.
  int32_t Add(int32_t questionID, int32_t graphicID, int32_t type, int32_t docID);
  // typeOrder: the five question types in the wanted order. Does nothing once built.
  void Build(bool sortByType, bool groupAddenda, const std::array<uint8_t, 5>& typeOrder);

  void First() { Cursor = 0; }
  void Next() {
    if (Cursor < Count) ++Cursor;
  }
  bool Eof() const { return Cursor >= Count; }
  bool Bof() const { return Cursor == 0; }

  // The entry at the cursor. Reading past the end throws.
  int32_t GetQuestionID() const;            // 0 for a cluster entry
  TQuestionPrintOrder* GetCluster() const;  // the nested order of a cluster entry, else null
  int32_t GetQuestionType() const;          // 1-6; -1 for a cluster entry
  int32_t GetGraphicID() const;             // FileID, 0 when none
  int32_t GetDocID() const;                 // FileID, 0 when none
  int32_t GetGraphicAddendumIndex() const;  // 0-based into the addenda, -1 when none
  int32_t GetDocAddendumIndex() const;

  // Addendum i: a graphic as its FileID, a document as its FileID negated.
  int32_t GetAddendumID(int32_t i) const;
  int32_t GetAddendumCount() const { return int32_t(addenda_.size()); }
  // Member i of a cluster: a 0-based addendum index.
  int32_t GetClusterAddendum(int32_t i) const;
  int32_t GetClusterAddendumCount() const { return int32_t(clusterAddenda_.size()); }

  TQuestionPrintOrder* Parent = nullptr;
  int32_t Count = 0;
  int32_t Cursor = 0;
  bool Built = false;

 private:
  struct TEntry {
    int32_t questionID = 0;
    std::unique_ptr<TQuestionPrintOrder> cluster;
    int32_t graphicRef = 0;  // FileID before Build, 1-based addendum number after
    int32_t docRef = 0;
    int32_t type = 0;
  };
  const TEntry& Current() const;
  int32_t AddendumAt(int32_t ref) const;
  int32_t NumberOf(int32_t addendumID);
  void GroupClusters();

  std::vector<TEntry> entries_;
  std::vector<int32_t> addenda_;
  std::vector<int32_t> clusterAddenda_;
};
