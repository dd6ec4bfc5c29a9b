/*
 * Implements the two question-bank readers over the IB database classes. Each reader owns its own
 * transaction on the shared database, starts it lazily before each read, and ends it only when a
 * save fails. Single questions are read through a prepared SELECT by key, and a guard closes the
 * cursor on every way out. Lists are read through IN clauses built from integer keys. The
 * question-list reader also writes mark allocations and reads attachments from a package pool that
 * shares its transaction. The print-options reader adds language-dependent strings, grade names
 * and a batched read of many keys.
 */
#include "QuestionListData.h"

#include <algorithm>
#include <unordered_map>

#include "CatUtils_ib.h"
#include "IBBlob.h"
#include "IBSQL.h"
#include "PackageUtils_ib.h"
#include "StringsPrintouts.h"

namespace {

// Closes a statement's cursor on every way out.
struct TCursorCloser {
  // Held by reference, so the closer must not outlive the statement it guards.
  TIBSQL& q;
  ~TCursorCloser() {
    if (q.IsOpen()) q.Close();
  }
};

// The windows keep their transaction running while they live; it is started only when it does
// not run, so a second start never fails on an active one.
void EnsureStarted(TIBTransaction& transaction) {
  if (!transaction.Active()) transaction.StartTransaction();
}

std::string ReadBlob(TIBDatabase& db, TIBTransaction& tr, const TIBField& field) {
  // A null blob reads as an empty string without any call to the blob API.
  return field.IsNull() ? std::string() : IBReadBlob(db, tr, field.AsQuad());
}

std::optional<TQuestionRecord> ReadOne(TIBDatabase& db, TIBTransaction& tr, TIBSQL& q,
                                       int32_t questionID) {
  EnsureStarted(tr);
  // The prepared text stays the same across calls; only the key parameter changes.
  q.ParamByName("QuestionID").SetAsInteger(questionID);
  // Declared before ExecQuery, so the cursor is closed even when execution or a field read throws.
  TCursorCloser closer{q};
  q.ExecQuery();
  // No row gives nullopt, and the closer still runs. ExerciseID stays 0 because this SELECT does
  // not return it.
  if (q.Eof()) return std::nullopt;
  TQuestionRecord r;
  r.QuestionID = q.FieldByName("QuestionID").AsInteger();
  r.Type = q.FieldByName("Type").AsInteger();
  r.StemData = ReadBlob(db, tr, q.FieldByName("StemData"));
  r.MarkAllocation = q.FieldByName("MarkAllocation").AsInteger();
  r.GraphicID = q.FieldByName("GraphicID").AsInteger();
  r.DocID = q.FieldByName("DocID").AsInteger();
  return r;
}

void PrepareOne(TIBSQL& q) {
  // The column names here match the names ReadOne reads by, and both readers share this text.
  q.SQL.Add("SELECT Q.\"QuestionID\", \"Type\", \"StemData\", \"GraphicID\", \"DocID\",");
  q.SQL.Add("Q.\"MarkAllocation\" FROM Questions Q");
  q.SQL.Add("WHERE \"QuestionID\" = :\"QuestionID\"");
}

class TIBQuestionListReader : public TQuestionListReader {
 public:
  explicit TIBQuestionListReader(TIBDatabase& database)
      : db_(database),
        ibTrans_(&database),
        qQuestions_(&database, &ibTrans_),
        qOne_(&database, &ibTrans_) {
    // Nothing is stopped for the window: it commits what it writes itself.
    ibTrans_.DefaultAction = taCommit;
    // The text is added once, and the statement is reused for every Attachments and Question call.
    PrepareOne(qOne_);
    // The pool reads on the window's transaction and never starts or ends it.
    package_.Database = &database;
    // The pool and the statements share ibTrans_, so a mark commit and a pool read see the same
    // transaction state.
    package_.Transaction = &ibTrans_;
    package_.ManageTransaction = false;
  }

  std::pair<int32_t, int32_t> Attachments(int32_t questionID) override {
    const std::optional<TQuestionRecord> q = ReadOne(db_, ibTrans_, qOne_, questionID);
    // A missing question gives (0, 0), the same answer as a question without attachments.
    return q ? std::make_pair(q->GraphicID, q->DocID) : std::make_pair(0, 0);
  }

  bool LoadGraphic(int32_t fileID, TPicture& picture) override {
    // The pool is opened first; any nonzero result from the load counts as failure.
    return OpenPool() && package_.LoadGraphic(uint32_t(fileID), picture) == 0;
  }

  bool LoadDocument(int32_t fileID, std::string& text) override {
    if (!OpenPool()) return false;
    TMemoryStream document;
    // The document goes into a memory stream, and its bytes are copied out unchanged.
    if (package_.ExtractDocument(uint32_t(fileID), document) != 0) return false;
    text = document.Data();
    return true;
  }

  std::vector<TQuestionRecord> Questions(const std::vector<int32_t>& exerciseIDs) override {
    std::vector<TQuestionRecord> rows;
    // An empty list returns at once, which also avoids building an empty IN () clause.
    if (exerciseIDs.empty()) return rows;
    std::string ids;
    // Comma-joined keys; for example {3, 7} gives "3,7".
    for (int32_t id : exerciseIDs) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    // Closed and cleared first, because this statement is reused with a different key list on each
    // call.
    qQuestions_.Close();
    qQuestions_.SQL.Clear();
    qQuestions_.SQL.Add(
        "SELECT Q.\"QuestionID\", Q.\"Type\", Q.\"StemData\", EQ.\"ExerciseID\", "
        "Q.\"MarkAllocation\"");
    qQuestions_.SQL.Add("FROM Questions Q INNER JOIN ExerciseQuestions EQ");
    qQuestions_.SQL.Add("ON Q.\"QuestionID\" = EQ.\"QuestionID\"");
    qQuestions_.SQL.Add("WHERE EQ.\"ExerciseID\" IN (" + ids + ")");
    EnsureStarted(ibTrans_);
    TCursorCloser closer{qQuestions_};
    // A question linked to two of the given exercises comes back twice, once per join row, each
    // with its own ExerciseID.
    for (qQuestions_.ExecQuery(); !qQuestions_.Eof(); qQuestions_.Next()) {
      TQuestionRecord r;
      r.QuestionID = qQuestions_.Fields(0).AsInteger();
      r.Type = qQuestions_.Fields(1).AsInteger();
      r.StemData = ReadBlob(db_, ibTrans_, qQuestions_.Fields(2));
      r.ExerciseID = qQuestions_.Fields(3).AsInteger();
      r.MarkAllocation = qQuestions_.Fields(4).AsInteger();
      rows.push_back(std::move(r));
    }
    return rows;
  }

  std::optional<TQuestionRecord> Question(int32_t questionID) override {
    return ReadOne(db_, ibTrans_, qOne_, questionID);
  }

  bool SaveMarkAllocations(const std::vector<std::pair<int32_t, int32_t>>& marks) override {
    // An empty list counts as success without starting the transaction.
    if (marks.empty()) return true;
    try {
      EnsureStarted(ibTrans_);
      TIBSQL q(&db_, &ibTrans_);
      q.SQL.Add("UPDATE Questions SET \"MarkAllocation\" = :Marks");
      q.SQL.Add("WHERE \"QuestionID\" = :QuestionID");
      // Prepared once, then run for each pair with only the parameters changed.
      q.Prepare();
      for (const auto& [questionID, mark] : marks) {
        q.ParamByName("Marks").SetAsInteger(mark);
        q.ParamByName("QuestionID").SetAsInteger(questionID);
        q.ExecQuery();
      }
      // CommitRetaining keeps the transaction active, so the reader's other statements can keep
      // using it.
      ibTrans_.CommitRetaining();
      return true;
    } catch (const std::exception&) {
      // A retaining rollback is tried first, and a full rollback if that throws; either way every
      // pair written in this call is undone.
      try {
        if (ibTrans_.Active()) ibTrans_.RollbackRetaining();
      } catch (const std::exception&) {
        // A client without retaining rollback: end the transaction; the next read starts one.
        if (ibTrans_.Active()) ibTrans_.Rollback();
      }
      return false;
    }
  }

 private:
  TIBDatabase& db_;
  TIBTransaction ibTrans_;
  // Opens the resource pool on first use; an open pool answers "already open", which is success.
  bool OpenPool() {
    EnsureStarted(ibTrans_);
    const int rc = package_.Open("RESOURCEPOOL", false);
    // pkAlreadyOpen counts as success, so calling this before each load costs no error.
    return rc == 0 || rc == pkAlreadyOpen;
  }

  TIBSQL qQuestions_;
  TIBSQL qOne_;
  TSparseIBPackage package_;
};

class TIBPrintOptionsReader : public TPrintOptionsReader {
 public:
  TIBPrintOptionsReader(TIBDatabase& database, const std::vector<TStringObject>* languages)
      : db_(database),
        languages_(languages),
        ibTrans_(&database),
        genQuery_(&database, &ibTrans_),
        strings_(&database, &ibTrans_),
        categories_(&database, &ibTrans_) {
    // Commits on destruction, like the question-list reader.
    ibTrans_.DefaultAction = taCommit;
    PrepareOne(genQuery_);
  }

  std::vector<TNamedNumber> Languages() override {
    std::vector<TNamedNumber> list;
    // A null language list yields an empty result.
    if (languages_)
      for (const TStringObject& l : *languages_) list.push_back({l.Text, l.Object});
    return list;
  }

  void SetLanguage(int32_t language) override {
    EnsureStarted(ibTrans_);
    strings_.SetLanguage(language);
    // Grades are reloaded only when none are loaded yet or the language number strings_ holds
    // after SetLanguage differs from the loaded one.
    if (!categories_.Loaded || categories_.LanguageNumber != strings_.LanguageNumber) {
      categories_.Clear();
      categories_.LoadGrades(strings_.LanguageNumber);
      categories_.Loaded = true;
    }
  }

  std::string GetString(int32_t stringID) override { return strings_.GetString(stringID); }
  std::string GradeName(int32_t gradeID) override { return categories_.GetGradeName(gradeID); }
  std::optional<TQuestionRecord> Question(int32_t questionID) override {
    return ReadOne(db_, ibTrans_, genQuery_, questionID);
  }
  std::vector<std::optional<TQuestionRecord>> Questions(const std::vector<int32_t>& ids) override {
    // A statement a question costs a round trip each; a few hundred keys a statement keep the
    // text well inside the bank's statement length.
    constexpr size_t kKeysPerStatement = 500;
    std::unordered_map<int32_t, TQuestionRecord> found;
    // Sorted and deduplicated so that each key is queried once. For example, ids {5, 2, 5} query
    // "2,5" and still return three entries, in the order 5, 2, 5.
    std::vector<int32_t> keys(ids);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    EnsureStarted(ibTrans_);
    // Keys go in slices of kKeysPerStatement; for example 1200 keys run three statements of 500,
    // 500 and 200.
    for (size_t at = 0; at < keys.size(); at += kKeysPerStatement) {
      std::string list;
      for (size_t i = at; i < keys.size() && i < at + kKeysPerStatement; ++i)
        list += (list.empty() ? "" : ",") + std::to_string(keys[i]);
      TIBSQL q(&db_, &ibTrans_);
      q.SQL.Add("SELECT Q.\"QuestionID\", \"Type\", \"StemData\", \"GraphicID\", \"DocID\",");
      q.SQL.Add("Q.\"MarkAllocation\" FROM Questions Q");
      q.SQL.Add("WHERE \"QuestionID\" IN (" + list + ")");
      TCursorCloser closer{q};
      for (q.ExecQuery(); !q.Eof(); q.Next()) {
        TQuestionRecord r;
        r.QuestionID = q.Fields(0).AsInteger();
        r.Type = q.Fields(1).AsInteger();
        r.StemData = ReadBlob(db_, ibTrans_, q.Fields(2));
        r.GraphicID = q.Fields(3).AsInteger();
        r.DocID = q.Fields(4).AsInteger();
        r.MarkAllocation = q.Fields(5).AsInteger();
        // Keyed by QuestionID so that the output below can follow the caller's order.
        found.emplace(r.QuestionID, std::move(r));
      }
    }
    std::vector<std::optional<TQuestionRecord>> out;
    out.reserve(ids.size());
    // The output follows the caller's order: a duplicated id repeats its record, and an id that
    // was not found gives nullopt.
    for (int32_t id : ids) {
      auto it = found.find(id);
      out.push_back(it == found.end() ? std::nullopt : std::optional(it->second));
    }
    return out;
  }
  TStringProxy* Strings() override { return &strings_; }

 private:
  TIBDatabase& db_;
  const std::vector<TStringObject>* languages_;
  TIBTransaction ibTrans_;
  TIBSQL genQuery_;
  TKVStringProxy_Printout strings_;
  TIBCategories categories_;
};

}  // namespace

std::unique_ptr<TQuestionListReader> MakeIBQuestionListReader(TIBDatabase& database) {
  return std::make_unique<TIBQuestionListReader>(database);
}

std::unique_ptr<TPrintOptionsReader> MakeIBPrintOptionsReader(
    TIBDatabase& database, const std::vector<TStringObject>* languages) {
  return std::make_unique<TIBPrintOptionsReader>(database, languages);
}
