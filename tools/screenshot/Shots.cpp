#include "tools/screenshot/Shots.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include "platform/gui/FrameWnd.h"
#include "resources/Resource.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace qvshot {

namespace {

std::vector<Shot>& Registry() {
    static std::vector<Shot> shots;
    return shots;
}

}  // namespace

bool Register(const std::string& name, std::function<QImage()> render) {
    Registry().push_back({name, std::move(render)});
    return true;
}

const std::vector<Shot>& All() { return Registry(); }

QImage Grab(QWidget* widget) {
    QWidget* window = widget->window();
    QCoreApplication::sendPostedEvents();
    return window->grab().toImage();
}

std::vector<std::string> ExampleFiles() {
    return {"/home/robin/Documents/tax-return-2024.pdf", "/home/robin/Documents/passport-scan.png",
            "/home/robin/Documents/contracts/flat-lease.odt", "/home/robin/Documents/budget.ods.qvn"};
}

namespace {

// The main window with a few files in the list.
const bool mainWindow = Register("main-window", [] {
    qvgui::AppSession app;
    app.SelectFiles(ExampleFiles());
    qvgui::RunIdlePass();
    return Grab(qvgui::WidgetOf(app.Frame()));
});

}  // namespace

}  // namespace qvshot
