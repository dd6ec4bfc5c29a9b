// The client's tests need widgets, so a QApplication.
#include <QApplication>

#include "QtTestEnvironment.h"

namespace {

char g_name[] = "test_client";
[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment<QApplication>(g_name));

}  // namespace
