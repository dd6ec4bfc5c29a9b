// Loading 10,000 packed question records from the database through the data layer (statement,
// blob stream, question model: inflate and parse), against the floor: the same select through
// the raw C API fetching the same blobs and nothing more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "IBBlob.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "Interleaved.h"
#include "QuestionUtils.h"
#include "TestDatabase.h"
#include "ZLib.h"

extern "C" long raw_fetch_question_blobs(const char* path, int sized, long long* bytes);

namespace {

constexpr int kQuestions = 10000;

// A long question with a rich-text stem and model answer of a realistic size.
std::string PackedRecord(int i) {
  TDBLongQuestion q;
  q.TextFormat = 1;
  std::string stem =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Question " + std::to_string(i) + ": ";
  for (int w = 0; w < 60; ++w) stem += "explain \\b term\\b0  " + std::to_string(w * i % 97) + " ";
  q.Stem.WriteBytes(stem + "}");
  q.ModelAnswer.WriteBytes("{\\rtf1\\ansi Model answer " + std::to_string(i) + "}");
  q.Marks = uint8_t(1 + i % 10);
  TMemoryStream raw;
  if (q.SaveToStream(raw) != 0) throw Exception("cannot pack question " + std::to_string(i));
  return ZCompress(raw.Data());
}

// Every record through the data layer: select, blob stream, inflate, parse. Returns the
// number loaded.
[[gnu::noinline]] long LoadThroughDataLayer(TIBDatabase& db, TIBTransaction& tr) {
  tr.StartTransaction();
  TIBSQL q(&db, &tr);
  q.SQL.Add("SELECT \"QuestionID\", \"Type\", \"StemData\" FROM Questions");
  long loaded = 0;
  for (q.ExecQuery(); !q.Eof(); q.Next()) {
    TIBBlobStream blob(&db, &tr, TBlobStreamMode::bmRead);
    blob.SetBlobID(q.Fields(2).AsQuad());
    auto question = TDBQuestionBase::CreateForType(q.Fields(1).AsInteger());
    if (question->LoadFromBlob(blob) == 0) ++loaded;
  }
  q.Close();
  tr.Commit();
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  TTestDatabase bank("bench_questions");
  TIBDatabase db;
  db.DatabaseName = bank.Path();
  db.Params.Add("user_name=SYSDBA");
  db.Params.Add("lc_ctype=WIN1252");
  db.Open();
  TIBTransaction tr(&db);
  {
    tr.StartTransaction();
    TIBSQL insert(&db, &tr);
    insert.SQL.Add("INSERT INTO Questions (\"QuestionID\", \"Type\", \"StemData\")");
    insert.SQL.Add("VALUES (:Id, 5, :Stem)");
    for (int i = 1; i <= kQuestions; ++i) {
      insert.ParamByName("Id").SetAsInteger(i);
      insert.ParamByName("Stem").SetAsQuad(IBWriteBlob(db, tr, PackedRecord(i)));
      insert.ExecQuery();
    }
    tr.Commit();
  }

  db.Close();

  long loaded = 0, rows = 0, sizedRows = 0;
  long long bytes = 0, sizedBytes = 0;
  // The floors attach on their own each round, so ours pays for its attachment too.
  std::vector<TTiming> t = RunInterleaved(
      {{"data layer",
        [&] {
          db.Open();
          loaded = LoadThroughDataLayer(db, tr);
          db.Close();
        }},
       {"raw fetch", [&] { rows = raw_fetch_question_blobs(bank.Path().c_str(), 0, &bytes); }},
       {"raw sized",
        [&] { sizedRows = raw_fetch_question_blobs(bank.Path().c_str(), 1, &sizedBytes); }}},
      rounds);
  if (loaded != kQuestions || rows != kQuestions || sizedRows != kQuestions ||
      sizedBytes != bytes) {
    std::fprintf(stderr, "loaded %ld, fetched %ld and %ld of %d questions\n", loaded, rows,
                 sizedRows, kQuestions);
    return 1;
  }
  std::printf("%d packed question records (%lld stored bytes), %d interleaved rounds\n", kQuestions,
              bytes, rounds);
  std::printf("data layer: attach, select, blob stream, inflate, parse\n");
  std::printf("raw fetch: the floor, raw C API attach, select and blob fetch to the end marker\n");
  std::printf("raw sized: the same, each blob's length asked first and read to it\n");
  PrintTimings(t);
  PrintRatio(t[0], t[1]);
  std::printf("aim: at most 1.35x the raw fetch\n");
  PrintRatio(t[0], t[2]);
  return 0;
}
