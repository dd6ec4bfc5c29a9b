#pragma once
// One Qt application object for the whole test program, on the offscreen platform so no display
// is needed and nothing ever waits for a user. Each Qt test program registers it once with the
// application class it needs (QApplication for widgets, QGuiApplication for painting and fonts).
#include <gtest/gtest.h>

#include <QByteArray>

template <class TApp>
class TQtEnvironment : public ::testing::Environment {
 public:
  explicit TQtEnvironment(char* programName) : argv_{programName, nullptr} {}

  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new TApp(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;  // Qt keeps references to both for the application's lifetime
  char* argv_[2];
  TApp* app_ = nullptr;
};
