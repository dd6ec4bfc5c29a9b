// The print order against cases worked out by hand: type ordering, addendum numbering by first
// reference, clusters of questions sharing addenda.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintQOrder.h"

namespace {

// One question as Add takes it. A graphic or document of 0 means none, and a document's addendum
// is listed under its ID negated.
struct Q {
  int32_t id, graphic, type, doc;
};

// Types 1 to 5 in their own order, for cases where the type order is not what is tested.
constexpr std::array<uint8_t, 5> kPlainOrder{1, 2, 3, 4, 5};

void Fill(TQuestionPrintOrder& order, const std::vector<Q>& qs) {
  for (const Q& q : qs) order.Add(q.id, q.graphic, q.type, q.doc);
}

// The order as text: question IDs, a cluster as "[ids|member indexes]".
std::string Walk(TQuestionPrintOrder& order) {
  std::string out;
  for (order.First(); !order.Eof(); order.Next()) {
    if (!out.empty()) out += ' ';
    if (TQuestionPrintOrder* c = order.GetCluster()) {
      EXPECT_EQ(order.GetQuestionType(), -1);
      EXPECT_EQ(c->Parent, &order);
      EXPECT_EQ(order.GetGraphicAddendumIndex(), -1);
      out += '[' + Walk(*c) + '|';
      for (int32_t i = 0; i < c->GetClusterAddendumCount(); ++i)
        out += (i ? "," : "") + std::to_string(c->GetClusterAddendum(i));
      out += ']';
    } else {
      out += std::to_string(order.GetQuestionID());
    }
  }
  return out;
}

// Graphics appear as their IDs and documents as their IDs negated, in index order from 0.
std::vector<int32_t> AddendaOf(const TQuestionPrintOrder& order) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < order.GetAddendumCount(); ++i) ids.push_back(order.GetAddendumID(i));
  return ids;
}

}  // namespace

TEST(PrintOrder, BuildCases) {
  struct Case {
    const char* name;
    std::vector<Q> questions;
    bool sort, group;
    std::array<uint8_t, 5> typeOrder;
    std::string walk;
    std::vector<int32_t> addenda;
  };
  // In the case "numbering by first reference", question 1 brings document 5 as -5, and question 2
  // brings its graphic 5 and then document 9, as 5 and -9. Question 3 brings graphic 7, and
  // question 4's graphic 5 is already numbered, giving {-5, 5, -9, 7}. When sorting, questions of
  // a type missing from typeOrder, such as 6, come after all others in their added order.
  const std::vector<Case> cases = {
      {"no addenda, no sorting: unchanged",
       {{11, 0, 3, 0}, {12, 0, 1, 0}, {13, 0, 2, 0}},
       false,
       true,
       kPlainOrder,
       "11 12 13",
       {}},
      {"sorted 2,1,3,4,5: stable, type 6 kept behind",
       {{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 6, 0}, {4, 0, 2, 0}, {5, 0, 1, 0}},
       true,
       false,
       {2, 1, 3, 4, 5},
       "2 4 1 5 3",
       {}},
      {"a type named twice takes nothing twice",
       {{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 1, 0}},
       true,
       false,
       {1, 1, 2, 2, 5},
       "1 3 2",
       {}},
      {"two questions sharing a graphic: one addendum, one cluster at the first",
       {{10, 7, 1, 0}, {20, 0, 1, 0}, {30, 7, 2, 0}},
       false,
       true,
       kPlainOrder,
       "[10 30|0] 20",
       {7}},
      {"graphic and document of one question join the document-only question",
       {{1, 100, 1, 200}, {2, 0, 1, 0}, {3, 0, 1, 200}},
       false,
       true,
       kPlainOrder,
       "[1 3|0,1] 2",
       {100, -200}},
      {"a lone question with a lone addendum is a cluster",
       {{1, 0, 1, 0}, {2, 0, 5, 9}},
       false,
       true,
       kPlainOrder,
       "1 [2|0]",
       {-9}},
      {"numbering by first reference, graphic before document; same FileID as both kinds",
       {{1, 0, 1, 5}, {2, 5, 1, 9}, {3, 7, 1, 0}, {4, 5, 1, 0}},
       false,
       false,
       kPlainOrder,
       "1 2 3 4",
       {-5, 5, -9, 7}},
      {"two questions with the same graphic and document: both addenda stay in the cluster",
       {{1, 4, 1, 6}, {2, 4, 1, 6}},
       false,
       true,
       kPlainOrder,
       "[1 2|0,1]",
       {4, -6}},
      {"clusters joined through a later addendum merge, members in merge order",
       {{1, 1, 1, 0}, {2, 2, 1, 0}, {3, 1, 1, 3}, {4, 2, 1, 3}, {5, 0, 1, 0}},
       false,
       true,
       kPlainOrder,
       "[1 2 3 4|0,2,1] 5",
       {1, 2, -3}},
      {"separate clusters stay apart, sorted first",
       {{1, 8, 2, 0}, {2, 9, 1, 0}, {3, 8, 1, 0}},
       true,
       true,
       kPlainOrder,
       "[2|0] [3 1|1]",
       {9, 8}},
  };
  // Each case starts from a fresh order, since a second Build on the same order changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQuestionPrintOrder order;
    Fill(order, c.questions);
    order.Build(c.sort, c.group, c.typeOrder);
    EXPECT_EQ(Walk(order), c.walk);
    EXPECT_EQ(AddendaOf(order), c.addenda);
  }
}

TEST(PrintOrder, ReferencesResolveInRootAndCluster) {
  TQuestionPrintOrder order;
  Fill(order, {{1, 100, 1, 200}, {2, 0, 4, 0}, {3, 0, 5, 200}, {4, 300, 2, 0}});
  order.Build(false, false, kPlainOrder);
  ASSERT_EQ(order.Count, 4);
  struct Row {
    int32_t graphic, doc, graphicIndex, docIndex, type;
  };
  const std::vector<Row> rows = {
      {100, 200, 0, 1, 1}, {0, 0, -1, -1, 4}, {0, 200, -1, 1, 5}, {300, 0, 2, -1, 2}};
  order.First();
  for (const Row& r : rows) {
    EXPECT_EQ(order.GetGraphicID(), r.graphic);
    EXPECT_EQ(order.GetDocID(), r.doc);
    EXPECT_EQ(order.GetGraphicAddendumIndex(), r.graphicIndex);
    EXPECT_EQ(order.GetDocAddendumIndex(), r.docIndex);
    EXPECT_EQ(order.GetQuestionType(), r.type);
    order.Next();
  }
  EXPECT_TRUE(order.Eof());

  TQuestionPrintOrder grouped;
  Fill(grouped, {{1, 100, 1, 200}, {2, 0, 4, 0}, {3, 0, 5, 200}});
  grouped.Build(false, true, kPlainOrder);
  ASSERT_EQ(grouped.Count, 2);
  grouped.First();
  TQuestionPrintOrder* cluster = grouped.GetCluster();
  ASSERT_NE(cluster, nullptr);
  EXPECT_TRUE(cluster->Built);
  // A cluster shares the root's addendum list, so its indexes need no translation.
  EXPECT_EQ(AddendaOf(*cluster), AddendaOf(grouped));
  cluster->First();
  // After First, the cluster's cursor is on its first member, question 1, so Bof holds; one Next
  // reaches question 3.
  EXPECT_TRUE(cluster->Bof());
  cluster->Next();
  EXPECT_EQ(cluster->GetQuestionID(), 3);
  EXPECT_EQ(cluster->GetDocID(), 200);
  EXPECT_EQ(cluster->GetDocAddendumIndex(), 1);
  EXPECT_EQ(cluster->GetGraphicID(), 0);
}

TEST(PrintOrder, BuildOnceCursorAndBounds) {
  TQuestionPrintOrder order;
  Fill(order, {{1, 0, 2, 0}, {2, 5, 1, 0}, {3, 0, 1, 6}});
  // Before Build, the cursor already sits on the first added question, and Add returns the new
  // question's index, here 3.
  EXPECT_EQ(order.GetQuestionID(), 1);
  EXPECT_EQ(order.Add(4, 0, 1, 0), 3);
  order.Build(true, false, kPlainOrder);
  const std::vector<int32_t> addenda = AddendaOf(order);
  order.Build(true, true, {5, 4, 3, 2, 1});  // built already: nothing changes
  EXPECT_EQ(Walk(order), "2 3 4 1");
  EXPECT_EQ(AddendaOf(order), addenda);
  // Once built, the order refuses further questions.
  EXPECT_THROW(order.Add(9, 0, 1, 0), Exception);

  order.First();
  for (int i = 0; i < 10; ++i) order.Next();
  EXPECT_EQ(order.Cursor, 4);  // stops at the end
  EXPECT_TRUE(order.Eof());
  // At the end every read throws rather than returning a value. The order has only two addenda, 5
  // and -6, so index 2 is out of range as well.
  EXPECT_THROW(order.GetQuestionID(), Exception);
  EXPECT_THROW(order.GetAddendumID(2), Exception);
  EXPECT_THROW(order.GetClusterAddendum(0), Exception);

  TQuestionPrintOrder empty;
  // An empty order builds without error and is at both its start and its end.
  empty.Build(true, true, kPlainOrder);
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.Bof());
  EXPECT_EQ(empty.GetAddendumCount(), 0);
}
