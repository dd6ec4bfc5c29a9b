#pragma once
// The printer set-up dialog: where the printout goes (a queue of the print system, or a PDF file
// whose name is asked when printing), copies and their collation, two-sided printing where the
// queue can do it, and either the pages of a finished printout or, before there is one, the
// paper the next printout is laid out on. It offers only what is honoured, and edits the
// settings held in a QPrinter.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPrinter;
class QRadioButton;
class QSpinBox;

class TPrinterSetupForm : public QDialog {
 public:
  // pageCount: the printout's pages, whose range is offered; 0 (no printout yet) offers the
  // paper instead.
  TPrinterSetupForm(QWidget* owner, const QPrinter& settings, int pageCount);
  // Writes the choices into settings.
  void Apply(QPrinter& settings) const;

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
};
