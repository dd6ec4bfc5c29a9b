// The question list's operations over thousands of rows (pick all, un-pick all, shuffle) against
// the same operations on a stock Qt list (a QStandardItemModel of check boxes in a QTreeView,
// one setCheckState or exchange per row). First the cost per operation in change signals at
// 500, 1000 and 2000 rows: the list must report one change per operation, whatever its length,
// or its cost grows with the square of the rows (the view lays out all rows on each change).
#include <QApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "Dialogs.h"
#include "Interleaved.h"
#include "MemoryQuestions.h"
#include "QuestionBank.h"
#include "ZephlinQList.h"

namespace {

// Every row holds the same true/false record, with ids counting up from 100000.
std::unique_ptr<TMemoryQuestions> Bank(int rows) {
  auto bank = std::make_unique<TMemoryQuestions>();
  const std::string record = TrueFalse("Water boils at 100 degrees.", true);
  for (int i = 0; i < rows; ++i) bank->Add(100000 + i, 1, record);
  return bank;
}

struct TOurList {
  // bank is declared before list, so it is built first and *bank is ready when list's constructor
  // receives it.
  explicit TOurList(int rows) : bank(Bank(rows)), list(nullptr, *bank, {WaterExercise()}) {
    // The list is shown and events are processed, so every later operation includes the view's
    // layout work.
    list.resize(900, 600);
    list.show();
    QApplication::processEvents();
    for (int i = 0; i < rows; ++i) all.push_back(i);
  }
  void Pick(bool on) {
    // Selects every row, then marks or unmarks the selection in one call. processEvents lets the
    // view respond inside the timed call.
    list.SelectRows(all);
    on ? list.MarkSelected1Click() : list.UnmarkSelected1Click();
    QApplication::processEvents();
  }
  void Shuffle() {
    // One mrYes answer is queued on the scripted answerer before each randomize click.
    answers.Push({mrYes, {}});
    list.btnRandomizeClick();
    QApplication::processEvents();
  }
  std::unique_ptr<TMemoryQuestions> bank;
  TfZephlinQList list;
  TScriptedAnswerer answers;
  std::vector<int> all;
};

struct TStockList {
  explicit TStockList(int rows) {
    // Six columns; the first is a checkable cell whose text follows its state ("No" or "Yes").
    model.setColumnCount(6);
    for (int i = 0; i < rows; ++i) {
      QList<QStandardItem*> cells;
      auto* check = new QStandardItem(QStringLiteral("No"));
      check->setCheckable(true);
      cells << check << new QStandardItem(QStringLiteral("1"))
            << new QStandardItem(QStringLiteral("True / False"))
            << new QStandardItem(QStringLiteral("Water boils at 100 degrees."))
            << new QStandardItem(QStringLiteral("True")) << new QStandardItem(QStringLiteral("2"));
      model.appendRow(cells);
    }
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
  }
  void Pick(bool on) {
    // One setCheckState and one setText per row, so the stock model reports its changes row by
    // row, the per-row cost being compared.
    for (int i = 0; i < model.rowCount(); ++i) {
      QStandardItem* item = model.item(i, 0);
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      item->setText(on ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    QApplication::processEvents();
  }
  void Shuffle() {
    const int n = model.rowCount();
    // n random swaps drawn from an mt19937 seeded with 7, so every run shuffles the same way;
    // pairs where a equals b are skipped.
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int k = 0; k < n; ++k) {
      const int a = pick(random), b = pick(random);
      if (a == b) continue;
      for (int c = 0; c < model.columnCount(); ++c) {
        // takeItem empties the cell. b's item is moved into a, then a's saved item into b, column
        // by column, so whole rows trade places.
        QStandardItem* x = model.takeItem(a, c);
        model.setItem(a, c, model.takeItem(b, c));
        model.setItem(b, c, x);
      }
    }
    QApplication::processEvents();
  }
  QStandardItemModel model;
  QTreeView view;
  std::mt19937 random{7};
};

// Change signals of the list's model per operation, at a given length.
bool SignalsPerOperationStayOne() {
  bool ok = true;
  std::printf("%-8s %-10s %-12s %-10s\n", "rows", "pick", "un-pick", "shuffle");
  // A fresh list for each length, so counts from one length never carry over into the next.
  for (int rows : {500, 1000, 2000}) {
    TOurList ours(rows);
    // Counts dataChanged on the list's question model; the spy is cleared before each operation so
    // each count stands alone.
    QSignalSpy changes(&ours.list.Questions(), &QAbstractItemModel::dataChanged);
    int counts[3];
    ours.Pick(true);
    counts[0] = int(changes.count());
    changes.clear();
    ours.Pick(false);
    counts[1] = int(changes.count());
    changes.clear();
    ours.Shuffle();
    counts[2] = int(changes.count());
    std::printf("%-8d %-10d %-12d %-10d\n", rows, counts[0], counts[1], counts[2]);
    // Each operation must report exactly one change; zero or more than one fails the check.
    for (int c : counts) ok = ok && c == 1;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication exists, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("Change signals per operation (one each, at any length):\n");
  if (!SignalsPerOperationStayOne()) {
    std::printf(
        "FAILED: an operation reported more than one change; its cost grows with the "
        "square of the rows\n");
    return 1;
  }
  constexpr int kRows = 2000;
  // Both lists keep 2000 rows alive through every round. Picking and then un-picking returns them
  // to the state each round began with.
  TOurList ours(kRows);
  TStockList stock(kRows);
  std::printf("\n%d rows, pick all then un-pick all, and one shuffle:\n", kRows);
  // The order is list pick, stock pick, list shuffle, stock shuffle, which the ratios below use as
  // pairs 0/1 and 2/3.
  const std::vector<TTiming> timings = RunInterleaved({{"list pick",
                                                        [&] {
                                                          ours.Pick(true);
                                                          ours.Pick(false);
                                                        }},
                                                       {"stock pick",
                                                        [&] {
                                                          stock.Pick(true);
                                                          stock.Pick(false);
                                                        }},
                                                       {"list shuffle", [&] { ours.Shuffle(); }},
                                                       {"stock shuffle", [&] { stock.Shuffle(); }}},
                                                      9);
  PrintTimings(timings);
  PrintRatio(timings[0], timings[1]);
  PrintRatio(timings[2], timings[3]);
  return 0;
}
