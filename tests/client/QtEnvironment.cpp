// The client's tests need widgets, so a QApplication.
#include <QApplication>
#include <cstdlib>

#include "QtTestEnvironment.h"

namespace {

char g_name[] = "test_client";

// No test reaches the machine's print scheduler: those that print start their own and point
// CUPS_SERVER at it; the others see a scheduler that is not there, so no printer.
[[maybe_unused]] const int g_cups = setenv("CUPS_SERVER", "/nonexistent/zephlin-test-cups.sock", 0);
[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment<QApplication>(g_name));

}  // namespace
