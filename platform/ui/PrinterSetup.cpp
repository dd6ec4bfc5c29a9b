#include "PrinterSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The item of the printer list that prints to a file: no queue name.
const QString kToFile;

bool CanPrintTwoSided(const QString& queue) {
  if (queue.isEmpty()) return false;
  const QList<QPrinter::DuplexMode> modes = QPrinterInfo::printerInfo(queue).supportedDuplexModes();
  return modes.contains(QPrinter::DuplexLongSide) || modes.contains(QPrinter::DuplexShortSide);
}

}  // namespace

TPrinterSetupForm::TPrinterSetupForm(QWidget* owner, const QPrinter& settings, int pageCount)
    : QDialog(owner), pageCount_(pageCount) {
  setObjectName(QStringLiteral("PrinterSetupForm"));
  // A set-up dialog: it chooses the printer and its settings and prints nothing itself.
  setWindowTitle(QStringLiteral("Print Setup"));

  cbPrinter = new QComboBox(this);
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  const QStringList queues = QPrinterInfo::availablePrinterNames();
  for (const QString& queue : queues) cbPrinter->addItem(queue, queue);
  cbPrinter->addItem(QStringLiteral("PDF file (asks for its name when printing)"), kToFile);
  const bool toFile =
      settings.outputFormat() == QPrinter::PdfFormat && !queues.contains(settings.printerName());
  const int current = toFile ? cbPrinter->count() - 1 : cbPrinter->findData(settings.printerName());
  cbPrinter->setCurrentIndex(current < 0 ? 0 : current);

  seCopies = new QSpinBox(this);
  seCopies->setObjectName(QStringLiteral("seCopies"));
  seCopies->setRange(1, 999);
  seCopies->setValue(std::max(1, settings.copyCount()));
  cbCollate = new QCheckBox(QStringLiteral("&Collate"), this);
  cbCollate->setObjectName(QStringLiteral("cbCollate"));
  cbCollate->setChecked(settings.collateCopies());
  auto* copiesRow = new QHBoxLayout;
  copiesRow->addWidget(seCopies);
  copiesRow->addWidget(cbCollate);
  copiesRow->addStretch(1);

  cbSides = new QComboBox(this);
  cbSides->setObjectName(QStringLiteral("cbSides"));
  cbSides->addItem(QStringLiteral("One-sided"), int(QPrinter::DuplexNone));
  cbSides->addItem(QStringLiteral("Two-sided, flip on long edge"), int(QPrinter::DuplexLongSide));
  cbSides->addItem(QStringLiteral("Two-sided, flip on short edge"), int(QPrinter::DuplexShortSide));
  cbSides->setCurrentIndex(std::max(0, cbSides->findData(int(settings.duplex()))));

  // The paper decides the layout of a printout still to be made; a finished one keeps its own.
  cbPaper = new QComboBox(this);
  cbPaper->setObjectName(QStringLiteral("cbPaper"));
  cbPaper->addItem(QStringLiteral("A4"), int(QPageSize::A4));
  cbPaper->addItem(QStringLiteral("Letter"), int(QPageSize::Letter));
  cbPaper->setCurrentIndex(settings.pageLayout().pageSize().id() == QPageSize::Letter ? 1 : 0);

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
  const int last = std::max(1, pageCount);
  for (QSpinBox* box : {seFromPage, seToPage}) box->setRange(1, last);
  const bool ranged = pageCount > 0 && settings.printRange() == QPrinter::PageRange &&
                      settings.fromPage() >= 1 && settings.fromPage() <= last;
  seFromPage->setValue(ranged ? settings.fromPage() : 1);
  seToPage->setValue(ranged ? std::clamp(settings.toPage(), settings.fromPage(), last) : last);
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
    if (seToPage->value() < from) seToPage->setValue(from);
  });
  connect(seToPage, &QSpinBox::valueChanged, this, [this](int to) {
    if (seFromPage->value() > to) seFromPage->setValue(to);
  });
  UpdateControls();
}

void TPrinterSetupForm::UpdateControls() {
  const QString queue = cbPrinter->currentData().toString();
  // A file is one copy, printed on one side.
  seCopies->setEnabled(!queue.isEmpty());
  if (queue.isEmpty()) seCopies->setValue(1);
  cbCollate->setEnabled(!queue.isEmpty() && seCopies->value() > 1);
  const bool twoSided = CanPrintTwoSided(queue);
  if (!twoSided) cbSides->setCurrentIndex(0);
  cbSides->setEnabled(twoSided);
  seFromPage->setEnabled(rbPageRange->isChecked());
  seToPage->setEnabled(rbPageRange->isChecked());
}

void TPrinterSetupForm::Apply(QPrinter& settings) const {
  const QString queue = cbPrinter->currentData().toString();
  if (queue.isEmpty()) {
    settings.setOutputFormat(QPrinter::PdfFormat);
  } else {
    settings.setOutputFormat(QPrinter::NativeFormat);
    settings.setPrinterName(queue);
  }
  settings.setCopyCount(seCopies->value());
  settings.setCollateCopies(cbCollate->isChecked());
  settings.setDuplex(QPrinter::DuplexMode(cbSides->currentData().toInt()));
  if (pageCount_ == 0)
    settings.setPageSize(QPageSize(QPageSize::PageSizeId(cbPaper->currentData().toInt())));
  if (pageCount_ > 0 && rbPageRange->isChecked()) {
    settings.setPrintRange(QPrinter::PageRange);
    settings.setFromTo(seFromPage->value(), seToPage->value());
  } else {
    settings.setPrintRange(QPrinter::AllPages);
    settings.setFromTo(0, 0);
  }
}
