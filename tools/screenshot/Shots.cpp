// SPDX-License-Identifier: MIT
#include "tools/screenshot/Shots.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include "platform/gui/CFrameWnd.h"
#include "resources/Resource.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace qvshot {

namespace {

// Keeps the shots in one list, which static initialisers fill through Register and callers read
// through All. The list is a function-local static, built on first use, so registration works
// whichever source file is initialised first. Grab turns a live widget into the image a shot
// returns.
std::vector<Shot>& Registry() {
    static std::vector<Shot> shots;
    return shots;
}

}  // namespace

bool Register(const std::string& name, std::function<QImage()> render) {
    Registry().push_back({name, std::move(render)});
    // The value lets a namespace-scope constant make the call at start-up.
    return true;
}

const std::vector<Shot>& All() { return Registry(); }

QImage Grab(QWidget* widget) {
    QWidget* window = widget->window();
    QCoreApplication::sendPostedEvents();
    return window->grab().toImage();
}

std::vector<std::string> ExampleFiles() {
    return {"/home/user/Documents/report-2024.pdf", "/home/user/Documents/scan.png",
            "/home/user/Documents/contracts/lease.odt", "/home/user/Documents/budget.ods.qvn"};
}

namespace {

// The main window with a few files in the list.
const bool mainWindow = Register("main-window", [] {
    qvtest::AppSession app;
    app.SelectFiles(ExampleFiles());
    qvtest::RunIdlePass();
    return Grab(qvtest::WidgetOf(app.Frame()));
});

}  // namespace

}  // namespace qvshot
