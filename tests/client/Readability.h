#pragma once
// Whether a user can read what a window shows: the window is drawn, and the text of each visible
// caption, button, check box, radio button, group box title, tab, header and filled edit is
// measured against the ground it is drawn on (WCAG's 4.5:1 for normal text). Real dialogs and
// message boxes are drawn too: ShowReal opens one with no scripted answerer in front, measures
// it while it is on screen and closes it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CaptionContrast.h"
#include "Dialogs.h"

struct TTextArea {
  std::string name;
  QRect area;  // in the window's coordinates
};

// Where the window draws text: one area per visible piece.
inline std::vector<TTextArea> TextAreas(QWidget* window) {
  std::vector<TTextArea> areas;
  auto add = [&](QWidget* w, const std::string& what, QRect r) {
    r = r.intersected(w->rect());
    if (r.width() < 4 || r.height() < 4) return;
    const std::string name = w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                                       : w->objectName().toStdString();
    areas.push_back({name + what, QRect(w->mapTo(window, r.topLeft()), r.size())});
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Disabled controls are dimmed on purpose (and exempt from the contrast rule).
    if (!w->isVisibleTo(window) || w->isWindow() || !w->isEnabled()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->text().trimmed().isEmpty()) add(w, "", label->contentsRect());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* button = static_cast<QAbstractButton*>(w);
      if (button->text().isEmpty()) continue;
      // The text beside the white indicator square.
      const int skip = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                       w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      add(w, "", QRect(skip, 0, w->width() - skip, w->height()));
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      if (!push->text().isEmpty()) add(w, "", w->rect().adjusted(4, 4, -4, -4));
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      if (!box->title().isEmpty())
        add(w, " title", QRect(0, 0, w->width(), w->contentsRect().top()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (!edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal)
        add(w, "", w->rect().adjusted(3, 3, -3, -3));
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i)
        add(w, " tab " + tabs->tabText(i).toStdString(), tabs->tabRect(i).adjusted(2, 2, -2, -2));
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
      if (header->orientation() != Qt::Horizontal || !header->model()) continue;
      for (int i = 0; i < header->count(); ++i) {
        const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
        if (text.isEmpty() || header->isSectionHidden(i)) continue;
        add(w, " column " + text.toStdString(),
            QRect(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height())
                .adjusted(2, 2, -2, -2));
      }
    }
  }
  return areas;
}

// Every text of the window reads against its ground.
inline void ExpectReadable(QWidget* window, const std::string& what) {
  SCOPED_TRACE(what);
  QApplication::processEvents();
  const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* keep = std::getenv("ZP_KEEP_SHOTS"))
    shot.save(QString::fromUtf8(keep) + QLatin1Char('/') +
              QString::fromStdString(what).replace(QLatin1Char(' '), QLatin1Char('_')) +
              QStringLiteral(".png"));
  const std::vector<TTextArea> areas = TextAreas(window);
  EXPECT_FALSE(areas.empty()) << "no text found";
  for (const TTextArea& a : areas)
    EXPECT_GE(CaptionContrast(shot, a.area.intersected(shot.rect())), 4.5) << a.name;
}

// Runs action, which opens a modal dialog or message box as the program would; while it is up,
// check gets it; then it is closed. No scripted answerer stands in front meanwhile. Returns
// whether a dialog came up.
inline bool ShowReal(const std::function<void()>& action,
                     const std::function<void(QWidget*)>& check) {
  TDialogAnswerer* answerer = Dialogs::SetAnswerer(nullptr);
  QWidget* before = QApplication::activeModalWidget();
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == before || !modal->isVisible()) return;
    poll.stop();
    seen = true;
    check(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  poll.start();
  action();
  poll.stop();
  Dialogs::SetAnswerer(answerer);
  return seen;
}

// A real message box of each kind the program shows, owned by owner: every one must read.
inline void ExpectMessageBoxesReadable(QWidget* owner, const std::string& what) {
  const TMsgDlgType kinds[] = {TMsgDlgType::mtWarning, TMsgDlgType::mtError,
                               TMsgDlgType::mtInformation, TMsgDlgType::mtConfirmation};
  for (TMsgDlgType kind : kinds) {
    const bool shown = ShowReal(
        [&] {
          Dialogs::MessageBox(owner, QStringLiteral("A message a teacher must read."),
                              QStringLiteral("Zephlin Print"), kind, mbYes | mbNo);
        },
        [&](QWidget* box) { ExpectReadable(box, what + ": message box"); });
    EXPECT_TRUE(shown) << what;
  }
}
