/*
 * Builds the printer set-up dialog from the caller's settings and a list of queues, and writes the
 * choices back through Apply. The constructor fills each control from the settings and shows
 * either the paper row (no printout yet, pageCount 0) or the page-range group, never both. It then
 * connects the controls' change signals to UpdateControls, which disables what the chosen
 * destination cannot honour. Every printer item carries its queue name as data, while the file
 * item carries kToFile, which holds no text. So UpdateControls and Apply both read empty data as
 * printing to a file.
 */
#include "PrinterSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The item of the printer list that prints to a file: no queue name.
const QString kToFile;

}  // namespace

TPrinterSetupForm::TPrinterSetupForm(QWidget* owner, const TPrintSettings& settings,
                                     const std::vector<TQueueChoice>& queues, int pageCount)
    : QDialog(owner), pageCount_(pageCount), queues_(queues) {
  setObjectName(QStringLiteral("PrinterSetupForm"));
  // A set-up dialog: it chooses the printer and its settings and prints nothing itself.
  setWindowTitle(QStringLiteral("Print Setup"));

  cbPrinter = new QComboBox(this);
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  for (const TQueueChoice& queue : queues) cbPrinter->addItem(queue.Name, queue.Name);
  cbPrinter->addItem(QStringLiteral("PDF file (asks for its name when printing)"), kToFile);
  // ToFile selects the last item, the file entry. Otherwise the queue is looked up by name; one no
  // longer offered gives -1 and falls back to item 0. For example, queues {A, B} and Queue "C"
  // select A.
  const int current = settings.ToFile ? cbPrinter->count() - 1 : cbPrinter->findData(settings.Queue);
  cbPrinter->setCurrentIndex(current < 0 ? 0 : current);

  seCopies = new QSpinBox(this);
  seCopies->setObjectName(QStringLiteral("seCopies"));
  seCopies->setRange(1, 999);
  // The spin box range caps the top at 999; max lifts a count of 0 or below to 1.
  seCopies->setValue(std::max(1, settings.Copies));
  cbCollate = new QCheckBox(QStringLiteral("&Collate"), this);
  cbCollate->setObjectName(QStringLiteral("cbCollate"));
  cbCollate->setChecked(settings.Collate);
  auto* copiesRow = new QHBoxLayout;
  copiesRow->addWidget(seCopies);
  copiesRow->addWidget(cbCollate);
  copiesRow->addStretch(1);

  cbSides = new QComboBox(this);
  cbSides->setObjectName(QStringLiteral("cbSides"));
  cbSides->addItem(QStringLiteral("One-sided"), int(QPrinter::DuplexNone));
  cbSides->addItem(QStringLiteral("Two-sided, flip on long edge"), int(QPrinter::DuplexLongSide));
  cbSides->addItem(QStringLiteral("Two-sided, flip on short edge"), int(QPrinter::DuplexShortSide));
  // A duplex mode not listed gives findData -1, which max turns into One-sided.
  cbSides->setCurrentIndex(std::max(0, cbSides->findData(int(settings.Sides))));

  // The paper decides the layout of a printout still to be made; a finished one keeps its own.
  cbPaper = new QComboBox(this);
  cbPaper->setObjectName(QStringLiteral("cbPaper"));
  cbPaper->addItem(QStringLiteral("A4"), int(QPageSize::A4));
  cbPaper->addItem(QStringLiteral("Letter"), int(QPageSize::Letter));
  // Any paper other than Letter shows as A4.
  cbPaper->setCurrentIndex(settings.Paper == QPageSize::Letter ? 1 : 0);

  auto* form = new QFormLayout;
  auto* printerLabel = new QLabel(QStringLiteral("&Printer:"), this);
  printerLabel->setBuddy(cbPrinter);
  form->addRow(printerLabel, cbPrinter);
  auto* copiesLabel = new QLabel(QStringLiteral("C&opies:"), this);
  copiesLabel->setBuddy(seCopies);
  form->addRow(copiesLabel, copiesRow);
  auto* sidesLabel = new QLabel(QStringLiteral("&Two-sided:"), this);
  sidesLabel->setBuddy(cbSides);
  form->addRow(sidesLabel, cbSides);
  // The paper row is offered only before a printout exists; a finished printout keeps the paper it
  // was laid out on.
  if (pageCount == 0) {
    auto* paperLabel = new QLabel(QStringLiteral("P&aper:"), this);
    paperLabel->setBuddy(cbPaper);
    form->addRow(paperLabel, cbPaper);
  } else {
    cbPaper->hide();
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);

  rbAllPages = new QRadioButton(QStringLiteral("&All %1 pages").arg(pageCount), this);
  rbAllPages->setObjectName(QStringLiteral("rbAllPages"));
  rbPageRange = new QRadioButton(QStringLiteral("Pages &from"), this);
  rbPageRange->setObjectName(QStringLiteral("rbPageRange"));
  seFromPage = new QSpinBox(this);
  seFromPage->setObjectName(QStringLiteral("seFromPage"));
  seToPage = new QSpinBox(this);
  seToPage->setObjectName(QStringLiteral("seToPage"));
  // At least 1, so the spin boxes keep a valid range even while they are hidden for pageCount 0.
  const int last = std::max(1, pageCount);
  for (QSpinBox* box : {seFromPage, seToPage}) box->setRange(1, last);
  // A stored range is kept only if it starts inside the printout; its end is clamped between the
  // start and the last page. With 5 pages, From 2 To 9 becomes 2–5 and To 0 becomes 2–2, while
  // From 7 falls back to all pages, 1–5.
  const bool ranged = pageCount > 0 && settings.FromPage >= 1 && settings.FromPage <= last;
  seFromPage->setValue(ranged ? settings.FromPage : 1);
  seToPage->setValue(ranged ? std::clamp(settings.ToPage, settings.FromPage, last) : last);
  (ranged ? rbPageRange : rbAllPages)->setChecked(true);
  if (pageCount > 0) {
    auto* pages = new QGroupBox(QStringLiteral("Pages"), this);
    auto* all = new QVBoxLayout(pages);
    all->addWidget(rbAllPages);
    auto* range = new QHBoxLayout;
    range->addWidget(rbPageRange);
    range->addWidget(seFromPage);
    range->addWidget(new QLabel(QStringLiteral("to"), pages));
    range->addWidget(seToPage);
    range->addStretch(1);
    all->addLayout(range);
    layout->addWidget(pages);
  } else {
    // The hidden controls still exist and are still connected; Apply ignores them when pageCount_
    // is 0.
    for (QWidget* w :
         std::initializer_list<QWidget*>{rbAllPages, rbPageRange, seFromPage, seToPage})
      w->hide();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  connect(seCopies, &QSpinBox::valueChanged, this, [this] { UpdateControls(); });
  connect(rbPageRange, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  // A range ends where it starts at the earliest.
  connect(seFromPage, &QSpinBox::valueChanged, this, [this](int from) {
    // Each handler moves the other box only when the order is broken, so the second signal finds
    // the order kept and stops there.
    if (seToPage->value() < from) seToPage->setValue(from);
  });
  connect(seToPage, &QSpinBox::valueChanged, this, [this](int to) {
    if (seFromPage->value() > to) seFromPage->setValue(to);
  });
  // Run once so the starting state already follows the settings, e.g. a file destination starts
  // with copies disabled.
  UpdateControls();
}

void TPrinterSetupForm::UpdateControls() {
  const QString queue = cbPrinter->currentData().toString();
  // A file is one copy, printed on one side.
  seCopies->setEnabled(!queue.isEmpty());
  // From 3 copies this emits valueChanged and re-enters UpdateControls, where the value is already
  // 1 and nothing is emitted again.
  if (queue.isEmpty()) seCopies->setValue(1);
  cbCollate->setEnabled(!queue.isEmpty() && seCopies->value() > 1);
  bool twoSided = false;
  // Only a queue found in the list can enable two-sided printing; the file entry or an unknown
  // name resets the combo to One-sided.
  for (const TQueueChoice& q : queues_)
    if (!queue.isEmpty() && q.Name == queue) twoSided = q.TwoSided;
  if (!twoSided) cbSides->setCurrentIndex(0);
  cbSides->setEnabled(twoSided);
  seFromPage->setEnabled(rbPageRange->isChecked());
  seToPage->setEnabled(rbPageRange->isChecked());
}

void TPrinterSetupForm::Apply(TPrintSettings& settings) const {
  const QString queue = cbPrinter->currentData().toString();
  settings.ToFile = queue.isEmpty();
  // Choosing the file keeps the previous Queue, so the last queue stays remembered.
  if (!queue.isEmpty()) settings.Queue = queue;
  settings.Copies = seCopies->value();
  settings.Collate = cbCollate->isChecked();
  settings.Sides = QPrinter::DuplexMode(cbSides->currentData().toInt());
  // Paper is written only when its row was offered.
  if (pageCount_ == 0) settings.Paper = QPageSize::PageSizeId(cbPaper->currentData().toInt());
  const bool ranged = pageCount_ > 0 && rbPageRange->isChecked();
  // 0 in both fields means all pages.
  settings.FromPage = ranged ? seFromPage->value() : 0;
  settings.ToPage = ranged ? seToPage->value() : 0;
}
