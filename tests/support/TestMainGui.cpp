#include "tests/support/SystemGuards.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run offscreen unless told otherwise (ctest sets it too, but listing the
// tests at discovery runs without ctest's environment, and with no display).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    InstallFailingSystemControls();
    return RUN_ALL_TESTS();
}
