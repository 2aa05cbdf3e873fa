// SPDX-License-Identifier: MIT
// The application's hooks into Qt: the idle-time update, the pre-translation of queued input,
// and the program's entry.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gui/CWinApp.h"
#include "platform/gui/AppMain.h"
#include "platform/gui/QtPrompter.h"
#include "platform/gui/WndPrivate.h"

namespace qv::gui {

namespace {

unsigned long g_idlePasses = 0;

// Translates a window-system input event into the message it would have been.
bool ToMessage(QObject* receiver, QEvent* event, MSG& msg) {
    auto* window = qobject_cast<QWindow*>(receiver);
    if (!window) return false;  // seen once, where the window system delivers it
    QWidget* target = nullptr;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool alt = key->modifiers() & Qt::AltModifier;
        const bool press = event->type() == QEvent::KeyPress;
        msg.message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        msg.wParam = static_cast<WPARAM>(key->nativeVirtualKey() ? key->nativeVirtualKey() : static_cast<quint32>(key->key()));
        // Where the window delivers it: its focus widget (also before the window is active).
        target = qobject_cast<QWidget*>(window->focusObject());
        if (!target) target = QApplication::focusWidget();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool nc = event->type() == QEvent::NonClientAreaMouseButtonPress ||
                        event->type() == QEvent::NonClientAreaMouseButtonRelease ||
                        event->type() == QEvent::NonClientAreaMouseMove;
        const Qt::MouseButton b = mouse->button();
        const int which = b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0;
        static constexpr UINT down[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static constexpr UINT up[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        static constexpr UINT dbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
        static constexpr UINT ncDown[3] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN};
        static constexpr UINT ncUp[3] = {WM_NCLBUTTONUP, WM_NCRBUTTONUP, WM_NCMBUTTONUP};
        switch (event->type()) {
        case QEvent::MouseButtonPress: msg.message = down[which]; break;
        case QEvent::MouseButtonRelease: msg.message = up[which]; break;
        case QEvent::MouseButtonDblClick: msg.message = dbl[which]; break;
        case QEvent::NonClientAreaMouseButtonPress: msg.message = ncDown[which]; break;
        case QEvent::NonClientAreaMouseButtonRelease: msg.message = ncUp[which]; break;
        case QEvent::NonClientAreaMouseMove: msg.message = WM_NCMOUSEMOVE; break;
        default: msg.message = WM_MOUSEMOVE; break;
        }
        const QPoint p = mouse->position().toPoint();
        msg.lParam = static_cast<LPARAM>((static_cast<unsigned>(p.x()) & 0xFFFFu) |
                                         ((static_cast<unsigned>(p.y()) & 0xFFFFu) << 16));
        msg.wParam = static_cast<WPARAM>(mouse->buttons().toInt());
        if (auto* widgetWindow = QApplication::topLevelAt(mouse->globalPosition().toPoint()))
            target = widgetWindow->childAt(widgetWindow->mapFromGlobal(mouse->globalPosition().toPoint()));
        if (!nc && !target) target = QApplication::widgetAt(mouse->globalPosition().toPoint());
        break;
    }
    default:
        return false;
    }
    // The nearest window of the program that the event is for.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (WndPrivate::AttachedTo(w)) {
            msg.hwnd = WndPrivate::Handle(w);
            break;
        }
    }
    return true;
}

class ApplicationHooks final : public QObject {
public:
    explicit ApplicationHooks(CWinApp* app) : m_app(app) {
        qApp->installEventFilter(this);
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            m_idle = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Idle(); });
    }
    ~ApplicationHooks() override {
        disconnect(m_idle);
        if (qApp) qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!m_app || !event->spontaneous()) return false;
        MSG msg;
        if (!ToMessage(receiver, event, msg)) return false;
        return m_app->PreTranslateMessage(&msg) != FALSE;
    }

private:
    void Idle() {
        if (m_inIdle || !m_app) return;
        m_inIdle = true;
        m_app->OnIdle(0);
        ++g_idlePasses;
        m_inIdle = false;
    }

    CWinApp* m_app;
    QMetaObject::Connection m_idle;
    bool m_inIdle = false;
};

ApplicationHooks* g_hooks = nullptr;
QtPrompter g_qtPrompter;
bool g_installedPrompter = false;

void InstallHooks(CWinApp& app) {
    delete g_hooks;
    g_hooks = new ApplicationHooks(&app);
    QApplication::setQuitOnLastWindowClosed(false);  // the main window's end ends the program
    Prompter* previous = SetPrompter(&g_qtPrompter);
    g_installedPrompter = previous == nullptr;
    if (previous) SetPrompter(previous);  // a prompter of the caller's stays
}

void RemoveHooks() {
    delete g_hooks;
    g_hooks = nullptr;
    if (g_installedPrompter && CurrentPrompter() == &g_qtPrompter) SetPrompter(nullptr);
    g_installedPrompter = false;
}

}  // namespace

unsigned long IdlePassCount() { return g_idlePasses; }

namespace {

void PrintWhatToDo() {
    std::fprintf(stderr,
                 "quillvane: start it from a desktop session, or under a virtual display: xvfb-run quillvane\n"
                 "quillvane: to work without a display, use the command-line program qvn (qvn --help).\n");
}

// While Qt opens its platform: a failure there (a display that cannot be reached) ends the
// program with a word on what to do instead of an abort.
QtMessageHandler g_previousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_previousHandler) g_previousHandler(type, context, message);
        else std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    // Qt's own text suggests reinstalling, which does not help here; its warnings above say why.
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "quillvane: the display%s%s cannot be used: Qt could not open its window system.\n",
                 display ? " " : "", display ? display : "");
    PrintWhatToDo();
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace

bool DisplayAvailable(int argc, char** argv) {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)) return true;
    return false;
}

bool StartApplication(CWinApp& app, const std::vector<std::string>& arguments) {
    InstallHooks(app);
    app.TakeNameFromResources();
    app.SetArguments(arguments);
    if (!app.InitInstance()) {
        RemoveHooks();
        return false;
    }
    return true;
}

int EndApplication(CWinApp& app) {
    if (CWnd* main = app.m_pMainWnd) main->DestroyWindow();
    const int code = app.ExitInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RemoveHooks();
    return code;
}

}  // namespace qv::gui

int AfxWinMain(int argc, char** argv) {
    if (!qv::gui::DisplayAvailable(argc, argv)) {
        std::fprintf(stderr, "quillvane: no display available: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
        qv::gui::PrintWhatToDo();
        return 2;
    }
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "quillvane: no application object\n");
        return 1;
    }
    qv::gui::g_previousHandler = qInstallMessageHandler(qv::gui::StartupMessageHandler);
    QApplication qtApp(argc, argv);  // takes Qt's own options out of the arguments
    qInstallMessageHandler(qv::gui::g_previousHandler);
    // The window system matches the windows with the desktop entry (icon, name) by this id
    // (on Wayland), and by the window class (on X11: WM_CLASS, the entry's StartupWMClass),
    // which Qt takes from the application's name, whatever name the program was started by.
    QGuiApplication::setDesktopFileName(QStringLiteral(QV_APP_ID));
    QCoreApplication::setApplicationName(QStringLiteral(QV_WINDOW_CLASS));
    std::vector<std::string> arguments;
    const QStringList list = QCoreApplication::arguments();
    for (qsizetype i = 1; i < list.size(); ++i) arguments.push_back(list[i].toStdString());
    int code = -1;
    if (qv::gui::StartApplication(*app, arguments)) {
        code = app->Run();
        const int exitCode = qv::gui::EndApplication(*app);
        if (code == 0) code = exitCode;
    } else {
        code = app->ExitInstance();
        if (code == 0) code = 1;  // a program that could not start failed
    }
    return code;
}
