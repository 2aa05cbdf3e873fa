// SPDX-License-Identifier: MIT
// main() of the desktop tests: Qt's application first (on the offscreen platform unless the
// developer chose one) and the program's resources handed to the platform, then GoogleTest.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "resources/Resources.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform reports every window feature it lacks; those lines say nothing here.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (g_defaultHandler) g_defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    g_defaultHandler = qInstallMessageHandler(FilterMessages);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qv::res::InstallResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
