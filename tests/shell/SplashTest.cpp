// SPDX-License-Identifier: MIT
// The splash screen: shown on an ordinary start, centred, closed by the first key or button
// press (which still reaches its target) or by its timer; not shown with --no-splash.
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "shell/SplashWnd.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

using qvtest::AppSession;
// The tests build an AppSession and ask CSplashWnd::Current() whether a splash exists, null
// meaning none. Where the splash is then used, its presence is asserted first. It is made to go by
// firing its timer, by QTest input sent to a window handle, or by destroying the session, and
// Current() is asked again. Counter objects on the target widget tell whether the input that
// closed the splash also got through.
const std::vector<std::string> kOrdinaryStart;  // no arguments: the splash is shown

// Counts the events of one type that reach a widget.
class Counter final : public QObject {
public:
    // Declare a Counter after the AppSession, so that it goes first, while its target still lives.
    // Qt drops a filter when the filter object is destroyed.
    Counter(QObject* target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == m_type) ++count;
        // False passes the event on. Returning true would swallow it here, and the widget under
        // test would never handle the press.
        return false;
    }
    int count = 0;

private:
    QEvent::Type m_type;
};

// Looked up anew at each call; a pointer kept across the closing may dangle unless a QPointer
// holds it.
QWidget* SplashWidget() { return qvtest::WidgetOf(CSplashWnd::Current()); }

TEST(Splash, ShownCentredWithThePictureOnAnOrdinaryStart) {
    AppSession app(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QWidget* splash = SplashWidget();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->isWindow());
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->size(), QSize(285, 163));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Integer division drops the odd half pixel: in a 1024 by 768 area at 0,0 the splash belongs
    // at x = 739 / 2 = 369 and y = 605 / 2 = 302.
    EXPECT_EQ(splash->x(), area.x() + (area.width() - 285) / 2);
    EXPECT_EQ(splash->y(), area.y() + (area.height() - 163) / 2);
    int interval = 0;
    EXPECT_TRUE(qv::gui::WndPrivate::HasTimer(*CSplashWnd::Current(), 1, &interval));
    EXPECT_EQ(interval, 10000);
    // What it paints is the picture.
    const QImage painted = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both images are converted to one format, since QImage's comparison also looks at the format.
    const QImage picture = QImage(QString::fromUtf8(qv::res::FindBitmapPath(IDB_SPLASH))).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(painted, picture);
}

// Run with QT_SCALE_FACTOR=2 (gui_splash_2x_test): the splash keeps its size and shows the
// picture drawn at twice the size, pixel for pixel.
TEST(Splash, SharpAtScaleFactorTwo) {
    if (qApp->devicePixelRatio() < 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    AppSession app(kOrdinaryStart);
    QWidget* splash = SplashWidget();
    ASSERT_NE(splash, nullptr);
    // Widget sizes are in device-independent pixels, so this stays 285 by 163 while the grabbed
    // image below has 570 by 326.
    EXPECT_EQ(splash->size(), QSize(285, 163));
    const QImage painted = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QString path = QString::fromUtf8(qv::res::FindBitmapPath(IDB_SPLASH));
    path.insert(path.lastIndexOf('.'), "@2x");
    QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    picture.setDevicePixelRatio(2.0);
    EXPECT_EQ(painted.size(), QSize(570, 326));
    int differ = 0;
    // The smaller of the two sizes bounds each loop, so pixel() is never asked for a point outside
    // either image.
    for (int y = 0; y < std::min(painted.height(), picture.height()); ++y)
        for (int x = 0; x < std::min(painted.width(), picture.width()); ++x) differ += painted.pixel(x, y) != picture.pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ from the picture";
}

TEST(Splash, AbsentWithNoSplash) {
    AppSession app({"--no-splash"});
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_FALSE(CSplashWnd::IsEnabled());
    // The option takes away the splash alone; the main window must still come up.
    EXPECT_TRUE(app.Window()->isVisible());
}

TEST(Splash, ClosedByItsTimer) {
    AppSession app(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    // The QPointer turns null when the widget is destroyed, which lets the test look at it after
    // the close.
    QPointer<QWidget> splash = SplashWidget();
    // Fires the timer directly, so the test need not wait out the interval.
    ASSERT_TRUE(qv::gui::WndPrivate::FireTimer(*CSplashWnd::Current(), 1));
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_TRUE(!splash || !splash->isVisible());
    // A widget given to deleteLater() lives until its DeferredDelete event is delivered. No event
    // loop runs here, so the event is sent by hand before the pointer is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
    EXPECT_TRUE(app.Window()->isVisible());
}

TEST(Splash, AKeyPressClosesItAndStillReachesItsTarget) {
    AppSession app(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QTreeWidget* list = app.ListWidget();
    // Keys sent to a window go to its focus widget, so the list needs the focus for its Counter to
    // see the press.
    list->setFocus();
    app.Window()->activateWindow();
    Counter presses(list, QEvent::KeyPress);
    Counter releases(list, QEvent::KeyRelease);
    QWindow* window = app.Window()->windowHandle();

    // The release comes before the press because the press ends the splash, after which nothing
    // would be left to check.
    QTest::keyRelease(window, Qt::Key_A);
    EXPECT_NE(CSplashWnd::Current(), nullptr) << "a key release leaves it";
    QTest::keyPress(window, Qt::Key_Down);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    // Exactly one: a swallowed press would give 0, and one delivered twice would give 2.
    EXPECT_EQ(presses.count, 1);
}

TEST(Splash, AMousePressClosesItAndStillReachesItsTarget) {
    AppSession app(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QWidget* viewport = app.ListWidget()->viewport();
    Counter presses(viewport, QEvent::MouseButtonPress);
    QWindow* window = app.Window()->windowHandle();
    // The events below are sent to the main window, so the point is translated from the viewport's
    // coordinates to the window's.
    const QPoint inList = viewport->mapTo(app.Window(), QPoint(20, 20));

    QTest::mouseMove(window, inList);
    QTest::mouseMove(window, inList + QPoint(5, 5));
    EXPECT_NE(CSplashWnd::Current(), nullptr) << "mouse movement leaves it";
    QTest::mouseRelease(window, Qt::LeftButton, {}, inList);
    EXPECT_NE(CSplashWnd::Current(), nullptr) << "a button release leaves it";
    QTest::mousePress(window, Qt::RightButton, {}, inList);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(presses.count, 1);
    // Pairs with the press above, so that no button stays held in Qt's state.
    QTest::mouseRelease(window, Qt::RightButton, {}, inList);
}

TEST(Splash, APressOnTheSplashItselfClosesIt) {
    AppSession app(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QTest::mouseClick(SplashWidget()->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

TEST(Splash, GoesWithItsOwner) {
    // Held by pointer so that the session can be ended in the middle of the test.
    auto app = std::make_unique<AppSession>(kOrdinaryStart);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    app.reset();  // the main window is destroyed with the splash still up
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

}  // namespace
