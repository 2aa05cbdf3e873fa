// SPDX-License-Identifier: MIT
// qv_screenshot [--list] [-o FOLDER] [NAME...]: renders the registered shots (all, or the named
// ones) into FOLDER/NAME.png (default docs/screenshots) on Qt's offscreen platform.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "resources/Resources.h"
#include "tools/screenshot/Shots.h"

// Parses the arguments, starts Qt, then runs the wanted shots in turn and saves each image. The
// shots register through static initialisers, so the list is already filled here. A shot that
// fails is reported and counted, and the loop goes on. The exit code is 1 for a failed shot or
// folder and 2 for bad usage or an unknown name.
int main(int argc, char** argv) {
    std::string folder = "docs/screenshots";
    std::set<std::string> wanted;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "--output") == 0) && i + 1 < argc) {
            folder = argv[++i];
        } else if (argv[i][0] == '-') {
            // Also reached by -o as the last argument, since no folder follows it.
            std::fprintf(stderr, "usage: qv_screenshot [--list] [-o FOLDER] [NAME...]\n");
            return 2;
        } else {
            wanted.insert(argv[i]);
        }
    }
    // Must come before QApplication, which picks its platform when built; a value already set
    // wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Hides our own options from Qt, which keeps a reference to this count, so it must outlive
    // app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qv::res::InstallResources();
    if (list) {
        for (const auto& shot : qvshot::All()) std::printf("%s\n", shot.name.c_str());
        return 0;
    }
    if (!QDir().mkpath(QString::fromStdString(folder))) {
        std::fprintf(stderr, "qv_screenshot: cannot create %s\n", folder.c_str());
        return 1;
    }
    int failures = 0;
    std::size_t done = 0;
    for (const auto& shot : qvshot::All()) {
        if (!wanted.empty() && !wanted.count(shot.name)) continue;
        const QImage image = shot.render();
        const std::string path = folder + "/" + shot.name + ".png";
        if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "qv_screenshot: %s: could not render or save\n", shot.name.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\n", path.c_str());
        ++done;
    }
    // With two names wanted and one unknown, 1 + 0 < 2 gives exit code 2, though the known shot
    // was saved.
    if (!wanted.empty() && done + static_cast<std::size_t>(failures) < wanted.size()) {
        std::fprintf(stderr, "qv_screenshot: unknown shot name (see --list)\n");
        return 2;
    }
    return failures ? 1 : 0;
}
