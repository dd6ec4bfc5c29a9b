// Painting into images and raw fonts need a QGuiApplication; a display does not.
#include <QGuiApplication>

#include "QtTestEnvironment.h"

namespace {

char g_name[] = "test_ui";
[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment<QGuiApplication>(g_name));

}  // namespace
