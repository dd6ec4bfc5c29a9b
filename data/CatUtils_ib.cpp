/*
 * Fills the category store from the database. LoadGrades reads the grade list once per store, and
 * LoadGradeCategories reads one grade's rows and hands them to BuildGradeCategories; LoadAll runs
 * both for every grade. Each load holds a TBusy so that OnBusy sees true and then false. Each load
 * also starts the shared transaction when it is inactive, but never commits it. GetDescription
 * reads a category's text on demand.
 */
#include "CatUtils_ib.h"

#include "IBBlob.h"
#include "IBSQL.h"

namespace {

// OnBusy(true) now and OnBusy(false) on every way out, so a busy cursor never sticks.
class TBusy {
 public:
  // Keeps a reference to the caller's function, so a TBusy must not outlive the OnBusy it was
  // given.
  explicit TBusy(const std::function<void(bool)>& onBusy) : onBusy_(onBusy) {
    if (onBusy_) onBusy_(true);
  }
  ~TBusy() {
    if (onBusy_) onBusy_(false);
  }

 private:
  const std::function<void(bool)>& onBusy_;
};

void EnsureActive(TIBTransaction* transaction) {
  if (transaction && !transaction->Active()) transaction->StartTransaction();
}

}  // namespace

void TIBCategories::LoadGrades(int32_t language) {
  // Returns at once whenever grades exist, even for another language; LoadAll clears a loaded
  // store first.
  if (!Grades.empty()) return;
  LanguageNumber = language;
  TIBSQL q(Database, Transaction);
  // Declared after q, so it is destroyed first and OnBusy(false) runs even when ExecQuery throws.
  TBusy busy(OnBusy);
  EnsureActive(Transaction);
  q.SQL.Add(
      "SELECT GD.\"GradeNumber\", GD.\"DefaultSkin\", S.\"Value\" FROM GradeDef GD INNER JOIN "
      "Strings S");
  q.SQL.Add("ON GD.\"StringID\" = S.\"StringID\" AND S.\"LanguageNumber\" = " +
            std::to_string(language));
  // Grades list in grade-number order, whatever order the server happens to return.
  q.SQL.Add("ORDER BY GD.\"GradeNumber\"");
  q.ExecQuery();
  while (!q.Eof()) {
    AddGrade(q.FieldByName("Value").AsString(), q.FieldByName("GradeNumber").AsInteger(),
             q.FieldByName("DefaultSkin").AsInteger());
    q.Next();
  }
}

void TIBCategories::LoadGradeCategories(int gradeIndex) {
  TGradeTree* grade = Grades.at(size_t(gradeIndex)).get();
  // Cleared before the query, so a failing query leaves the grade empty and marked not loaded.
  grade->ClearTree();
  std::vector<TCatRecord> rows;
  TIBSQL q(Database, Transaction);
  TBusy busy(OnBusy);
  q.SQL.Add("SELECT \"CategoryID\", \"CategoryName\", \"ParentID\", \"DefaultSkin\",");
  q.SQL.Add("\"CategoryType\", \"CategoryFlags\"");
  q.SQL.Add(",\"Description\"");
  q.SQL.Add("FROM Categories WHERE \"GradeNumber\" = " + std::to_string(grade->GradeNumber));
  q.SQL.Add("ORDER BY \"ParentID\", \"GradeNumber\", \"CategoryName\"");
  EnsureActive(Transaction);
  q.ExecQuery();
  while (!q.Eof()) {
    TCatRecord r;
    r.CategoryID = q.Fields(0).AsInteger();
    r.CategoryName = q.Fields(1).AsString();
    r.ParentID = q.Fields(2).AsInteger();
    r.DefaultSkin = q.Fields(3).AsInteger();
    r.CategoryType = uint8_t(q.Fields(4).AsInteger());
    r.CategoryFlags = uint8_t(q.Fields(5).AsInteger());
    // Only whether a description exists is kept; GetDescription reads the text later.
    r.HasDescription = !q.Fields(6).IsNull();
    rows.push_back(std::move(r));
    q.Next();
  }
  BuildGradeCategories(gradeIndex, rows);
}

void TIBCategories::LoadAll(int32_t language) {
  // Emptied so that LoadGrades, which skips when grades exist, reads the grades again.
  if (Loaded) Clear();
  LoadGrades(language);
  EnsureActive(Transaction);
  for (size_t i = 0; i < Grades.size(); ++i) LoadGradeCategories(int(i));
  Loaded = true;
  LanguageNumber = language;
}

void TIBCategories::EnsureGradeLoaded(int32_t gradeNumber, bool force) {
  for (size_t i = 0; i < Grades.size(); ++i)
    if (Grades[i]->GradeNumber == gradeNumber && (!Grades[i]->Loaded || force))
      LoadGradeCategories(int(i));
}

std::string TIBCategories::GetDescription(TCategory* category) {
  if (!category) return {};
  TIBSQL q(Database, Transaction);
  TBusy busy(OnBusy);
  q.SQL.Add("SELECT \"Description\" FROM Categories ");
  q.SQL.Add("WHERE \"CategoryID\" = " + std::to_string(category->CategoryID));
  EnsureActive(Transaction);
  q.ExecQuery();
  // With no row or a null column, the result is empty and no blob stream is opened.
  if (q.Eof() || q.Fields(0).IsNull()) return {};
  TIBBlobStream blob(Database, Transaction, TBlobStreamMode::bmRead);
  // The column holds a blob ID, and the stream reads the blob's contents through the same
  // transaction.
  blob.SetBlobID(q.Fields(0).AsQuad());
  return blob.ReadAll();
}
