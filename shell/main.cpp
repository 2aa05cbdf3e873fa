// SPDX-License-Identifier: MIT
// The desktop program: its one application object and the entry.
#include <cstdio>
#include <cstring>

#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"
#include "platform/gui/CWinApp.h"
#include "resources/Resources.h"
#include "shell/QuillvaneApp.h"
#include "shell/QuillvaneCommandLineInfo.h"

// Settles from the command line alone whether the program has to start, and only then hands
// control to the GUI framework. The application object is global because the framework expects it
// to be constructed before AfxWinMain runs. AnswerInfoOptions scans the arguments first, so help,
// version and a refused pair of commands work without a display; a result of 0 or more is the exit
// code. Otherwise main sets up the process protections, the signal handlers and the resources, in
// that order, before any window exists.
CQuillvaneApp theApp;

namespace {

const char kUsage[] =
    "quillvane - encrypt, decrypt and securely wipe files (Quillvane, the desktop program)\n"
    "\n"
    "Usage: quillvane [--no-splash] [QT-OPTION...] [--] [FILE...]\n"
    "  or:  quillvane [--no-splash] --encrypt|--decrypt|--wipe [QT-OPTION...] [--] FILE...\n"
    "  or:  quillvane --help | --version\n"
    "\n"
    "The program starts with FILE... in its file list, as if they had been chosen with\n"
    "File, Select Files: relative names are taken from the current folder, and the folder\n"
    "of the first file becomes the current folder. The names, with their folder, must fit\n"
    "in 3000 bytes together. A name that does not exist is listed too; a command fails on it\n"
    "as on any file that vanished. A FOLDER stands for the regular files in it, walked as\n"
    "qvn -r walks (sorted, depth first, no symbolic link followed), and what was passed over\n"
    "is told; with --encrypt it gives the files whose names end neither in .qvn nor in\n"
    ".age, with --decrypt those whose names end in one of them. Files and folders dropped\n"
    "onto the window are listed the same way. The desktop entry starts the program this way\n"
    "when files are opened with Quillvane in a file manager.\n"
    "\n"
    "Options:\n"
    "      --encrypt    encrypt the files at once: the password dialog opens, as from the\n"
    "                   menu's File, Encrypt\n"
    "      --decrypt    decrypt the files at once (File, Decrypt)\n"
    "      --wipe       wipe the files at once: the wipe question opens (File, Wipe)\n"
    "      --no-splash  start without the start-up picture\n"
    "  -h, --help       show this text\n"
    "      --version    show the version\n"
    "      --           every argument after it is a FILE, even one beginning with -\n"
    "\n"
    "Qt's own options are taken by Qt, for example:\n"
    "  -platform NAME   the window system: xcb (X11, also XWayland), wayland, offscreen\n"
    "  -style NAME      the widget style, for example Fusion\n"
    "\n"
    "The program needs a display (DISPLAY or WAYLAND_DISPLAY); without one, use the\n"
    "command-line program qvn (qvn --help). The wipe passes, the wipe option and the format\n"
    "Encrypt writes (the Options menu: .qvn or age) are kept in\n"
    "~/.config/Quillvane/Quillvane.conf.\n";

// --help and --version are answered, and two commands to run at once refused, before anything
// needs a display. Returns the exit code, or -1 to start the program.
int AnswerInfoOptions(int argc, char** argv) {
    // The first command option met, as it was typed, for the comparison and the message below.
    const char* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Names after "--" are files: "quillvane -- --help" starts the program with a file called
        // --help.
        if (std::strcmp(argv[i], "--") == 0) break;
        // Strips one dash or two, so "--wipe" and "-wipe" both give "wipe". An argument without a
        // dash gives null, which StartCommandOfOption has to accept as no command.
        const char* option = argv[i][0] == '-' ? argv[i] + (argv[i][1] == '-' ? 2 : 1) : nullptr;
        if (StartCommandOfOption(option) != 0) {
            // Repeating the same option is accepted. The scan goes from left to right and the
            // first answer wins: "--encrypt --wipe --help" is refused with 2, while "--encrypt
            // --help --wipe" prints the help and returns 0.
            if (command && std::strcmp(command, argv[i]) != 0) {
                std::fprintf(stderr, "quillvane: %s and %s cannot be given together\n"
                                     "Try 'quillvane --help' for more information.\n", command, argv[i]);
                return 2;
            }
            command = argv[i];
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            // Output is buffered, so a failed write, for example to a full disk, may only show at
            // the flush; it then becomes exit code 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillvane (Quillvane) %s\n", QV_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int answered = AnswerInfoOptions(argc, argv);
    // 0 is an answer too (help or version shown), so only the negative value lets the program
    // start.
    if (answered >= 0) return answered;
    qv::MakeUndumpable();            // the password and key never reach a core dump
    qv::InstallInterruptHandlers();  // a signal removes the new output of the file in hand
    qv::res::InstallResources();
    // Starts the application object, runs the message loop and returns the program's exit code, so
    // all set-up has to be done above.
    return AfxWinMain(argc, argv);
}
