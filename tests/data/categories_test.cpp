// The category store: trees built from rows (pure), and the same store filled from a database.
#include <gtest/gtest.h>

#include <string>

#include "CatUtils.h"
#include "CatUtils_ib.h"
#include "IBSQL.h"
#include "TestDatabase.h"

namespace {

TCatRecord Row(int32_t id, int32_t parent, const std::string& name, uint8_t type = 11) {
  TCatRecord r;
  r.CategoryID = id;
  r.ParentID = parent;
  r.CategoryName = name;
  r.CategoryType = type;
  return r;
}

// The tree as text: "name(child,child)" for every root in order, e.g. "A(B(C)),D".
std::string Shape(const TCategory& node) {
  std::string s = node.CategoryName;
  if (node.ChildCount()) {
    s += "(";
    for (int i = 0; i < node.ChildCount(); ++i) s += (i ? "," : "") + Shape(*node.GetChild(i));
    s += ")";
  }
  return s;
}
std::string Shape(const TGradeTree& grade) {
  std::string s;
  for (const auto& root : grade.Roots) s += (s.empty() ? "" : ",") + Shape(*root);
  return s;
}

}  // namespace

TEST(CategoryTree, RowsBecomeTreesWithRePassesOrphansAndCycles) {
  struct Case {
    const char* name;
    std::vector<TCatRecord> rows;
    const char* shape;  // worked out by hand from the rows
  };
  const Case cases[] = {
      {"parents before children", {Row(1, 0, "A"), Row(2, 1, "B"), Row(3, 2, "C")}, "A(B(C))"},
      // Ordered by ParentID, the child of 9 comes before 9's own row (parent 5): two re-passes.
      {"child before its parent",
       {Row(5, 0, "Root"), Row(7, 9, "Leaf"), Row(9, 8, "Mid"), Row(8, 5, "Top")},
       "Root(Top(Mid(Leaf)))"},
      // Rows still pending after the re-passes all become roots, in row order, even one whose
      // parent only became a root in that last step.
      {"orphans become roots",
       {Row(1, 0, "A"), Row(2, 99, "Orphan"), Row(3, 2, "Kid")},
       "A,Orphan,Kid"},
      {"two-node cycle ends as two roots", {Row(1, 2, "X"), Row(2, 1, "Y")}, "X,Y"},
      {"self parent", {Row(4, 4, "Self")}, "Self"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TCategories store;
    store.AddGrade("Grade 1", 1, 0);
    store.BuildGradeCategories(0, k.rows);
    EXPECT_EQ(Shape(*store.Grades[0]), k.shape);
    EXPECT_TRUE(store.Grades[0]->Loaded);
    for (const auto& row : k.rows) {
      const TCategory* node = store.FindCategory(row.CategoryID);
      ASSERT_NE(node, nullptr) << row.CategoryID;
      EXPECT_EQ(node->CategoryName, row.CategoryName);
      EXPECT_EQ(node->Grade, store.Grades[0].get());
    }
  }
}

TEST(CategoryTree, IndexFindsEveryKeyAndSurvivesReloadsAndDuplicates) {
  TCategories store;
  store.AddGrade("One", 1, 0);
  store.AddGrade("Two", 2, 0);
  std::vector<TCatRecord> rows;
  for (int id = 40; id > 0; id -= 3) rows.push_back(Row(id, 0, "n" + std::to_string(id)));
  store.BuildGradeCategories(0, rows);
  for (const auto& r : rows)
    EXPECT_EQ(store.FindCategory(r.CategoryID)->CategoryName, r.CategoryName);
  EXPECT_EQ(store.FindCategory(2), nullptr);
  EXPECT_EQ(store.FindCategory(-5), nullptr);
  for (size_t i = 1; i < store.Index.size(); ++i)
    EXPECT_LT(store.Index[i - 1]->CategoryID, store.Index[i]->CategoryID);

  // A duplicate key in grade 2 takes over the index slot; both nodes stay in their trees.
  store.BuildGradeCategories(1, {Row(40, 0, "duplicate")});
  EXPECT_EQ(store.FindCategory(40)->CategoryName, "duplicate");
  EXPECT_EQ(store.Grades[0]->Roots.size(), rows.size());
  // Reloading grade 1 frees its node 40; the live duplicate must stay findable.
  store.BuildGradeCategories(0, {Row(1, 0, "only")});
  ASSERT_NE(store.FindCategory(40), nullptr);
  EXPECT_EQ(store.FindCategory(40)->CategoryName, "duplicate");
  EXPECT_EQ(store.FindCategory(37), nullptr);  // freed nodes leave the index
  EXPECT_EQ(store.Index.size(), 2u);
  store.Clear();
  EXPECT_TRUE(store.Index.empty());
  EXPECT_TRUE(store.Grades.empty());
}

TEST(CategoryTree, AParentInAnotherGradeDoesNotTakeTheNode) {
  auto store = std::make_unique<TCategories>();
  store->AddGrade("One", 1, 0);
  store->AddGrade("Two", 2, 0);
  store->BuildGradeCategories(0, {Row(10, 0, "Maths")});
  // Grade two's row names a parent of grade one: kept, as a root of its own grade.
  const std::vector<TCatRecord> two = {Row(20, 0, "Science"), Row(21, 10, "Algebra")};
  for (int load = 0; load < 3; ++load) {  // forced reloads
    SCOPED_TRACE(load);
    store->BuildGradeCategories(1, two);
    EXPECT_EQ(Shape(*store->Grades[0]), "Maths");
    EXPECT_EQ(Shape(*store->Grades[1]), "Science,Algebra");
    ASSERT_NE(store->FindCategory(21), nullptr);
    EXPECT_EQ(store->FindCategory(21)->Grade, store->Grades[1].get());
    EXPECT_EQ(store->FindCategory(21)->Parent, nullptr);
  }
  // Reloading the other grade leaves the node where it is.
  store->BuildGradeCategories(0, {Row(10, 0, "Maths")});
  EXPECT_EQ(Shape(*store->Grades[1]), "Science,Algebra");
  // Freeing the store (grades last to first) touches no freed grade; the sanitizer build checks.
  store.reset();
}

TEST(CategoryTree, ListsNamesAndGrades) {
  TCategories store;
  store.AddGrade("Grade 8", 8, 0);
  store.AddGrade("Grade 9", 9, 0);
  store.BuildGradeCategories(0, {Row(1, 0, "Maths", 1), Row(2, 0, "Folder\\\\Notes", 3),
                                 Row(3, 0, "Science", 1), Row(4, 1, "Algebra", 1)});
  TStringObjectList subjects, all;
  store.ListRootCategories(8, &subjects, 1);
  store.ListRootCategories(8, &all, -1);
  store.ListRootCategories(7, &all, -1);     // no such grade: nothing added
  store.ListRootCategories(8, nullptr, -1);  // no list: nothing happens
  EXPECT_EQ(subjects, (TStringObjectList{{"Maths", 1}, {"Science", 3}}));
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(store.FindCategory(2)->GetDisplayName(), "Notes");
  EXPECT_EQ(store.FindCategory(1)->GetDisplayName(), "Maths");
  store.FindCategory(1)->CategoryName = "a\\b";
  EXPECT_EQ(store.FindCategory(1)->GetDisplayName(), "a\\b");  // one backslash separates nothing
  EXPECT_EQ(store.GetGradeName(9), "Grade 9");
  EXPECT_EQ(store.GetGradeName(10), "");
  EXPECT_EQ(store.GetGradeList(), (TStringObjectList{{"Grade 8", 8}, {"Grade 9", 9}}));
  store.AddGrade("Grade 10", 10, 0);
  EXPECT_EQ(store.GetGradeList().size(), 3u);
}

namespace {

// Grades are inserted out of order; names come from Strings per language. Categories of grade
// 8 need a re-pass (Fractions names 31 as parent, whose own row sorts after it by ParentID 45),
// hold an orphan (Lost) and a cycle (Ping, Pong).
const char* kBank = R"(
INSERT INTO Strings VALUES (900, 1, 'Grade 9'); INSERT INTO Strings VALUES (900, 2, 'Graad 9');
INSERT INTO Strings VALUES (800, 1, 'Grade 8'); INSERT INTO Strings VALUES (800, 2, 'Graad 8');
INSERT INTO Strings VALUES (1000, 1, 'Grade 10');
INSERT INTO GradeDef VALUES (10, 1000, 3);
INSERT INTO GradeDef VALUES (9, 900, 2);
INSERT INTO GradeDef VALUES (8, 800, 1);
INSERT INTO Categories VALUES (11, 8, 0, 'Maths', 0, 1, 0, 'Numbers and shapes');
INSERT INTO Categories VALUES (12, 8, 0, 'History', 0, 1, 0, NULL);
INSERT INTO Categories VALUES (30, 8, 31, 'Fractions', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (31, 8, 45, 'Number', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (45, 8, 11, 'Topic', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (40, 8, 77, 'Lost', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (50, 8, 51, 'Ping', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (51, 8, 50, 'Pong', 0, 11, 0, NULL);
INSERT INTO Categories VALUES (60, 9, 0, 'O''Brien''s Science', 0, 1, 0, NULL);
)";

struct TBankConnection {
  explicit TBankConnection(const std::string& path) {
    db.DatabaseName = path;
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    tr.SetDefaultDatabase(&db);
  }
  TIBDatabase db;
  TIBTransaction tr;
};

}  // namespace

TEST(IBCategories, LoadsGradesInNumberOrderWithTheirTrees) {
  TTestDatabase bank("categories", kBank);
  TBankConnection c(bank.Path());
  TIBCategories store(&c.db, &c.tr);
  int busy = 0, depth = 0;
  store.OnBusy = [&](bool on) {
    depth += on ? 1 : -1;
    busy += on;
  };
  store.LoadAll(1);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(busy, 4);  // the grades, then one load per grade
  EXPECT_TRUE(store.Loaded);
  EXPECT_EQ(store.GetGradeList(),
            (TStringObjectList{{"Grade 8", 8}, {"Grade 9", 9}, {"Grade 10", 10}}));
  EXPECT_EQ(store.Grades[0]->DefaultSkin, 1);
  // ORDER BY ParentID, GradeNumber, CategoryName: roots History, Maths; the pending rows become
  // roots in ParentID order: Pong (50), Ping (51), Lost (77).
  EXPECT_EQ(Shape(*store.Grades[0]), "History,Maths(Topic(Number(Fractions))),Pong,Ping,Lost");
  EXPECT_EQ(Shape(*store.Grades[1]), "O'Brien's Science");
  EXPECT_EQ(Shape(*store.Grades[2]), "");
  TStringObjectList subjects;
  store.ListRootCategories(8, &subjects, 1);
  EXPECT_EQ(subjects, (TStringObjectList{{"History", 12}, {"Maths", 11}}));

  EXPECT_TRUE(store.FindCategory(11)->HasDescription);
  EXPECT_FALSE(store.FindCategory(12)->HasDescription);
  EXPECT_EQ(store.GetDescription(store.FindCategory(11)), "Numbers and shapes");
  EXPECT_EQ(store.GetDescription(store.FindCategory(12)), "");

  // Grades already there: another language loads nothing.
  store.LoadGrades(2);
  EXPECT_EQ(store.GetGradeName(8), "Grade 8");
  // LoadAll again clears and loads the other language.
  store.LoadAll(2);
  EXPECT_EQ(store.GetGradeList(), (TStringObjectList{{"Graad 8", 8}, {"Graad 9", 9}}));
  EXPECT_EQ(store.LanguageNumber, 2);
  EXPECT_TRUE(c.tr.Active());  // the store leaves its transaction to the owner
  c.tr.Commit();
}

TEST(IBCategories, EnsureGradeLoadedLoadsOnceUnlessForced) {
  TTestDatabase bank("ensure", kBank);
  TBankConnection c(bank.Path());
  TIBCategories store(&c.db, &c.tr);
  store.LoadGrades(1);
  ASSERT_EQ(store.Grades.size(), 3u);
  EXPECT_FALSE(store.Grades[1]->Loaded);
  const int64_t before = IBStatementsExecuted();
  store.EnsureGradeLoaded(9, false);
  store.EnsureGradeLoaded(9, false);
  EXPECT_EQ(IBStatementsExecuted() - before, 1);
  EXPECT_TRUE(store.Grades[1]->Loaded);
  EXPECT_FALSE(store.Grades[0]->Loaded);
  store.EnsureGradeLoaded(9, true);
  EXPECT_EQ(IBStatementsExecuted() - before, 2);
  EXPECT_EQ(store.FindCategory(60)->CategoryName, "O'Brien's Science");
}
