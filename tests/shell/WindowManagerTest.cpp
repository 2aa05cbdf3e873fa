// SPDX-License-Identifier: MIT
// The desktop program under a real window manager (openbox on a virtual X server): the splash
// screen stays above the main window once both are up, the dialog of a command given at start
// opens above the splash, and the windows carry the program's window class, which the desktop
// entry names. Skipped only where Xvfb or openbox is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::optional<std::string> InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A program started for the test, killed and reaped when the object goes.
class Child {
public:
    // environment: NAME=VALUE entries set on top of the test's own. keepFd stays open in the
    // child; its output goes to /dev/null unless quiet is false.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool quiet = true,
          int keepFd = -1) {
        m_pid = ::fork();
        if (m_pid != 0) return;
        for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) ::close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Asked to end (an X server then removes its socket), killed if it does not.
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// Waits until done() holds, looking every 50 ms; false after the limit (a safety net that no
// passing run comes near).
template <class F>
bool WaitFor(F done, int limitSeconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class X {
public:
    explicit X(Display* display) : m_display(display) {}
    ~X() {
        if (m_display) XCloseDisplay(m_display);
    }
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    Atom Intern(const char* name) const { return XInternAtom(m_display, name, False); }

    // The values of a 32-bit property (windows, atoms) of window.
    std::vector<unsigned long> Longs(Window window, const char* property) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(m_display, window, Intern(property), 0, 1024, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return values;
    }

    Window Root() const { return XDefaultRootWindow(m_display); }

    // The windows the manager manages, bottom to top.
    std::vector<unsigned long> Stacking() const { return Longs(Root(), "_NET_CLIENT_LIST_STACKING"); }

    // The window's type: the first of those it gives, the one it prefers.
    bool HasType(Window window, const char* type) const {
        const auto types = Longs(window, "_NET_WM_WINDOW_TYPE");
        return !types.empty() && types.front() == Intern(type);
    }

    std::pair<std::string, std::string> Class(Window window) const {
        XClassHint hint{};
        if (!XGetClassHint(m_display, window, &hint)) return {};
        std::pair<std::string, std::string> result(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return result;
    }

    Window TransientFor(Window window) const {
        Window owner = 0;
        return XGetTransientForHint(m_display, window, &owner) ? owner : 0;
    }

private:
    Display* m_display;
};

// The value of key in the desktop entry (empty when it has none).
std::string DesktopEntryValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return {};
}

// A virtual X server with openbox managing it, for the test's time.
class UnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = InPath("Xvfb");
        const auto openbox = InPath("openbox");
        if (!xvfb || !openbox) GTEST_SKIP() << "needs Xvfb and openbox (tools/packages.txt installs them)";

        // The X server chooses a free display and tells its number on a pipe once it takes
        // clients. Servers starting at the same moment may both choose one: the loser is
        // started again.
        std::string display;
        Display* connection = nullptr;
        for (int attempt = 0; attempt < 5 && !connection; ++attempt) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            m_server = std::make_unique<Child>(
                std::vector<std::string>{*xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                         "1024x768x24", "-nolisten", "tcp"},
                std::vector<std::string>{}, true, ready[1]);
            ::close(ready[1]);
            pollfd wait{ready[0], POLLIN, 0};
            const bool told = ::poll(&wait, 1, 60000) == 1;
            char number[16] = {};
            const bool read = told && ::read(ready[0], number, sizeof number - 1) > 0;
            ::close(ready[0]);
            ASSERT_TRUE(read) << "Xvfb did not start";
            display = ":" + std::string(number, std::strcspn(number, "\n"));
            connection = XOpenDisplay(display.c_str());
        }
        ASSERT_NE(connection, nullptr) << display;
        x = std::make_unique<X>(connection);

        // openbox with its own settings only.
        ASSERT_NE(::mkdtemp(m_home), nullptr);
        m_madeHome = true;
        m_display = "DISPLAY=" + display;
        m_manager = std::make_unique<Child>(
            std::vector<std::string>{*openbox, "--sm-disable"},
            std::vector<std::string>{m_display, std::string("HOME=") + m_home, std::string("XDG_CONFIG_HOME=") + m_home});
        ASSERT_TRUE(WaitFor([&] { return !x->Longs(x->Root(), "_NET_SUPPORTING_WM_CHECK").empty(); }))
            << "openbox did not start";
    }

    void TearDown() override {
        m_manager.reset();
        x.reset();
        m_server.reset();
        if (m_madeHome) {
            const std::string cleanup = std::string("rm -rf ") + m_home;
            EXPECT_EQ(std::system(cleanup.c_str()), 0);
        }
    }

    // Starts the desktop program (by the name given, a link to it in the test's folder) with
    // arguments, on the X server.
    std::unique_ptr<Child> Start(const std::string& name, const std::vector<std::string>& arguments) {
        const std::string link = std::string(m_home) + "/" + name;
        EXPECT_EQ(::symlink(QV_PROGRAM, link.c_str()), 0);
        std::vector<std::string> argv = {link};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Child>(argv, std::vector<std::string>{m_display, "QT_QPA_PLATFORM=xcb"}, false);
    }

    // The managed windows of the types given, found once the window of the last type is the
    // active one: the manager has then done what it does to a new window (mapped, focused,
    // raised). Zero for a window not found.
    std::vector<Window> WhenActive(const std::vector<const char*>& types) {
        std::vector<Window> found;
        WaitFor([&] {
            found.assign(types.size(), 0);
            for (unsigned long w : x->Stacking())
                for (std::size_t i = 0; i < types.size(); ++i)
                    if (x->HasType(w, types[i]) && !found[i]) found[i] = w;
            const auto active = x->Longs(x->Root(), "_NET_ACTIVE_WINDOW");
            return std::find(found.begin(), found.end(), 0ul) == found.end() && !active.empty() &&
                   active[0] == found.back();
        });
        return found;
    }

    // Where window is in the stacking order (higher is above).
    long Level(Window window) const {
        const auto stacking = x->Stacking();
        return std::find(stacking.begin(), stacking.end(), window) - stacking.begin();
    }

    std::unique_ptr<X> x;
    char m_home[18] = "/tmp/qv-wm-XXXXXX";  // the test's folder

private:
    bool m_madeHome = false;
    std::string m_display;
    std::unique_ptr<Child> m_server, m_manager;
};

constexpr const char* kSplash = "_NET_WM_WINDOW_TYPE_SPLASH";
constexpr const char* kDialog = "_NET_WM_WINDOW_TYPE_DIALOG";
constexpr const char* kNormal = "_NET_WM_WINDOW_TYPE_NORMAL";  // the main window

TEST_F(UnderOpenbox, TheSplashStaysAboveTheMainWindowWhoseClassTheDesktopEntryNames) {
    // Started by another name: the class stays the program's.
    const auto program = Start("another-name", {});
    const std::vector<Window> w = WhenActive({kSplash, kNormal});
    const Window splash = w[0], frame = w[1];
    ASSERT_TRUE(splash && frame) << "the main window and the splash did not both come up; running: "
                                                    << program->Running();
    EXPECT_GT(Level(splash), Level(frame)) << "the splash is below the main window";
    EXPECT_EQ(x->TransientFor(splash), frame) << "owned by the main window";

    EXPECT_EQ(x->Class(frame).second, QV_WINDOW_CLASS);
    EXPECT_EQ(x->Class(splash).second, QV_WINDOW_CLASS);
    // The desktop entry matches the windows to itself by this class.
    const std::string startupClass = DesktopEntryValue(QV_DESKTOP_ENTRY, "StartupWMClass");
    if (!startupClass.empty()) {
        EXPECT_EQ(startupClass, QV_WINDOW_CLASS);
    }
}

TEST_F(UnderOpenbox, TheDialogOfACommandGivenAtStartOpensAboveTheSplash) {
    const std::string file = std::string(m_home) + "/a.txt";
    std::ofstream(file) << "a";
    const auto program = Start("quillvane", {"--encrypt", file});
    const std::vector<Window> w = WhenActive({kSplash, kDialog});
    const Window splash = w[0], dialog = w[1];
    ASSERT_TRUE(splash && dialog) << "the password dialog did not come up over the splash; running: "
                                  << program->Running();
    EXPECT_GT(Level(dialog), Level(splash)) << "the splash hides the password dialog";
}

}  // namespace
