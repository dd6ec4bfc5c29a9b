#pragma once
// The printer set-up dialog: where the printout goes (a queue of the print system, or a PDF file
// whose name is asked when printing), copies and their collation, two-sided printing where the
// queue can do it, and either the pages of a finished printout or, before there is one, the
// paper the next printout is laid out on. It offers only what is honoured. The queues are
// handed to it (asked of the print server beforehand, off the window's thread); it asks the
// print system nothing itself.
#include <QDialog>
#include <QPageSize>
#include <QPrinter>
#include <vector>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

// Where a job goes and how: the session's printer settings.
struct TPrintSettings {
  QString Queue;        // the queue chosen; empty: none yet
  bool ToFile = false;  // a PDF file, whose name is asked when printing
  int Copies = 1;
  bool Collate = true;
  QPrinter::DuplexMode Sides = QPrinter::DuplexNone;
  int FromPage = 0, ToPage = 0;  // the pages of the printout; 0: all
  QPageSize::PageSizeId Paper = QPageSize::A4;
};

// A queue the dialog offers.
struct TQueueChoice {
  QString Name;
  bool TwoSided = false;  // its printer has a duplex unit
};

class TPrinterSetupForm : public QDialog {
 public:
  // queues: the print server's, the default first; pageCount: the printout's pages, whose range
  // is offered; 0 (no printout yet) offers the paper instead.
  TPrinterSetupForm(QWidget* owner, const TPrintSettings& settings,
                    const std::vector<TQueueChoice>& queues, int pageCount);
  // Writes the choices into settings.
  void Apply(TPrintSettings& settings) const;

  QComboBox* cbPrinter;
  QSpinBox* seCopies;
  QCheckBox* cbCollate;
  QRadioButton* rbAllPages;
  QRadioButton* rbPageRange;
  QSpinBox* seFromPage;
  QSpinBox* seToPage;
  QComboBox* cbSides;
  QComboBox* cbPaper;

 private:
  // Enables what the chosen destination and copies allow.
  void UpdateControls();
  int pageCount_;
  std::vector<TQueueChoice> queues_;
};
