#pragma once
// The demo bank's content: staff, languages, captions, grades, categories, exercises,
// questions and the pictures and passages of the resource pool, all made in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

// One sub-question of a long question (type 6).
struct DemoSubQuestion {
  std::string Stem;    // mark-up (see Rtf.h)
  std::string Answer;  // mark-up
  int Marks = 1;
};

// One question; the texts are mark-up (Rtf.h), turned into RTF or plain text by TextFormat.
struct DemoQuestion {
  int QuestionID = 0;
  int Type = 0;        // 1-6
  int TextFormat = 1;  // 1 rich text, 0 plain text
  std::string Stem;
  std::string StemRtf;  // RTF as another program wrote it, stored as it stands in place of Stem
  bool CorrectAnswer = false;             // type 1
  std::vector<std::string> Options;       // type 2: option texts; type 4: the choices
  int CorrectOption = 0;                  // type 2, 1-based
  std::vector<std::string> Answers;       // type 3: accepted short answers (plain)
  std::vector<int> BlankAnswers;          // type 4: per blank the 1-based choice
  bool AnyOrder = false;                  // type 4
  bool SplitMarks = true;                 // type 4
  std::string ModelAnswer;                // type 5
  int Marks = 0;                          // type 5
  std::vector<DemoSubQuestion> Subs;      // type 6 (up to five)
  std::string Hint, Explanation, Remark;  // feedback texts 1-3
  int MarkAllocation = 0;                 // 0: the exercise's default applies
  int GraphicID = 0;                      // RESOURCEPOOL FileIDs, 0 = none
  int DocID = 0;
  std::vector<int> CategoryIDs;  // topics the question is filed under
  size_t CutRecord = 0;          // bytes cut off the record's end: a damaged record
};

struct DemoExercise {
  int ExerciseID = 0;
  int CategoryID = 0;  // the subject
  std::string Name;    // UTF-8
  int TestMode = 1;
  bool Available = true;
  int NumQuestions = 0;
  std::string MarkAlloc;
  std::vector<int> QuestionIDs;  // in QNum order
};

struct DemoCategory {
  int CategoryID = 0;
  int GradeNumber = 0;
  int ParentID = 0;
  std::string Name;  // UTF-8
  int CategoryType = 1;
  int CategoryFlags = 0;
  std::string Description;  // UTF-8; empty = NULL
};

struct DemoGrade {
  int GradeNumber = 0;
  int StringID = 0;
};

struct DemoString {
  int StringID = 0;
  int LanguageNumber = 0;
  std::string Value;  // UTF-8
};

struct DemoLanguage {
  int Number = 0;
  std::string Name;
};

struct DemoStaff {
  int AdminUserID = 0;
  std::string Logon;  // upper case
  std::string Password;
  int AdminLevel = 0;
  std::string FullName;
};

// One resource-pool entry: a picture or a rich-text passage, stored by the package code.
struct DemoResource {
  int FileID = 0;                           // the FileID the pool gives it, in order of adding
  std::string Name;                         // UTF-8, folders separated by backslashes
  std::shared_ptr<const TGraphic> Picture;  // a graphic entry
  std::string Passage;                      // mark-up of a document entry (Rtf.h)
};

struct DemoBank {
  std::vector<DemoStaff> Staff;
  std::vector<DemoLanguage> Languages;
  std::vector<DemoString> Strings;
  std::vector<DemoGrade> Grades;
  std::vector<DemoCategory> Categories;
  std::vector<DemoExercise> Exercises;
  std::vector<DemoQuestion> Questions;
  std::vector<DemoResource> Resources;
};

// The whole demo bank; small makes a bank of two grades and three subjects for tests (every
// question type, both languages, pictures and passages kept).
DemoBank MakeDemoBank(bool small);

// Parts of MakeDemoBank, each in its own source.
struct DemoResourceIDs {
  int RainfallChart = 0, TemperatureGraph = 0, ContourMap = 0, MountainPhoto = 0;
  int TourMap = 0;
  int RightTriangle = 0, PocketMoney = 0, NumberLine = 0, Circuit = 0, CellsPhoto = 0;
  int Lighthouse = 0, Europe = 0, Karoo = 0, WaterCycle = 0, Shopping = 0;
};
DemoResourceIDs AddDemoResources(DemoBank& bank);
void AddPrintoutStrings(DemoBank& bank);
// A new exercise at the end of the bank, under its subject, with its test mode and allocation.
DemoExercise& AddDemoExercise(DemoBank& bank, int subjectID, const std::string& name, int mode,
                              const std::string& markAlloc);
// The edge exercise for tests: its own mark allocation, a cloze question with five blanks,
// long questions with and without sub-questions, a passage over two pages and a damaged
// record. Before it comes a small exercise whose allocation text ("x") holds no mark. Returns
// the edge exercise's ExerciseID, the last one.
int AddEdgeExercise(DemoBank& bank);
