#pragma once
// What the print options hand to the exercise report for one preview, field by field, and the
// step that previews it. Until the report and its preview window exist, TExercisePreviewNotBuilt
// says so.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "MarkAllocation.h"
#include "PrintQOrder.h"
#include "StringObjectList.h"

class QWidget;
class TStringProxy;

struct TExerciseReportRequest {
  TStringProxy* Strings = nullptr;  // borrowed from the dialog
  // The title and description as typed: never stored, so any text (UTF-8).
  std::string Title;
  std::string Subject;
  std::string AnswerSpaceNote;  // WIN1252
  int32_t Mode = 0;  // 0 question sheet with answer space, 1 without, 2 answer sheet, 3 memo
  bool DontPrintAddendum = false;
  bool ShowCategories = false;
  bool IncludeExplanations = false;
  std::unique_ptr<TMarkAllocationContainer> MarkDefaults;
  int64_t TotalMarks = 0;
  int32_t QuestionCount = 0;
  std::unique_ptr<TQuestionPrintOrder> RootOrder;
  bool AddendaTogether = false;
  bool AddendaPageNumbers = false;
  bool NewPages = false;
  bool TextNaming = false;
  bool GraphicNaming = false;
  bool TextNumbering = false;
  bool GraphicNumbering = false;
  bool ShowQuestionIDs = false;
  std::array<uint8_t, 5> TypeOrder{1, 2, 3, 4, 5};
  // "Addendum 1", ... with the addendum's ID (graphic FileID, or negated document FileID).
  TStringObjectList AddendumNames;
  // The file name the preview offers for a PDF export: description " - " title (UTF-8).
  std::string PdfName;
  // The packed StemData of each question, as read to count the marks, so the report reads each
  // question's record once.
  std::unordered_map<int32_t, std::string> PackedStems;
};

class TExercisePreview {
 public:
  virtual ~TExercisePreview() = default;
  // Shows the preview of the filled report; returns when the preview window closes.
  virtual void Preview(QWidget* owner, TExerciseReportRequest& report) = 0;
};

class TExercisePreviewNotBuilt : public TExercisePreview {
 public:
  void Preview(QWidget* owner, TExerciseReportRequest& report) override;
};

// The preview the print options use: TExercisePreviewNotBuilt unless another was installed.
TExercisePreview& ExercisePreview();
// Installs a preview (nullptr: the default again); returns the previous one.
TExercisePreview* SetExercisePreview(TExercisePreview* preview);
