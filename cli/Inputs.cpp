// SPDX-License-Identifier: MIT
#include "cli/Inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "jobs/CipherJob.h"
#include "platform/base/ErrorText.h"

namespace qvn {
namespace {

bool EndsInContainerSuffix(const std::string& name) {
    return qv::DecryptedName(name) != name;
}

// The output of source, or "" when it has none of its own (decrypt of a name without .qvn or
// .age, or of a name that is nothing but the suffix).
std::string OutputOf(const Options& o, const std::string& source) {
    if (o.toStandardOutput || source == kStandardStream) return o.hasOutput ? o.output : kStandardStream;
    if (o.hasOutput) return o.output;
    if (o.command == Command::Encrypt) return qv::EncryptedName(source, o.format.format);
    const std::string output = qv::DecryptedName(source);
    if (output == source || output.empty() || output.back() == '/') return "";
    return output;
}

}  // namespace

std::string ShownName(const std::string& path, bool isOutput) {
    if (path != kStandardStream) return path;
    return isOutput ? "standard output" : "standard input";
}

InputList ListInputs(const Options& o, Reporter& reporter) {
    InputList list;
    const auto refuse = [&](const std::string& text) {
        reporter.Message(text);
        ++list.refused;
    };
    const auto add = [&](const std::string& source, const qv::FileAt& at) {
        if (o.command == Command::Wipe) {
            list.inputs.push_back({source, "", at});
            return;
        }
        const std::string output = OutputOf(o, source);
        if (output.empty()) {
            const std::string suffix = source.size() >= 4 ? source.substr(source.size() - 4) : "";
            refuse(source + (EndsInContainerSuffix(source)
                                 ? ": the name is nothing but " + suffix +
                                       ", so the plain file would have no name (use -o FILE to "
                                       "give one)"
                                 : std::string(": the name does not end in .qvn or .age, so there is "
                                               "no name for the plain file (use -o FILE to give "
                                               "one)")));
            return;
        }
        list.inputs.push_back({source, output, at});
    };
    const auto take = [&](const std::string& name) {
        switch (o.command) {
            case Command::Encrypt: return !EndsInContainerSuffix(name);
            case Command::Decrypt: return EndsInContainerSuffix(name) && !qv::DecryptedName(name).empty();
            case Command::Wipe: break;
        }
        return true;
    };

    for (const std::string& name : o.files) {
        struct stat st {};
        const bool isStream = name == kStandardStream && o.command != Command::Wipe;
        if (isStream || ::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            struct stat target {};
            if (!isStream && S_ISLNK(st.st_mode) && ::stat(name.c_str(), &target) == 0 &&
                S_ISDIR(target.st_mode)) {
                refuse(name + " is a symbolic link to a folder, which qvn does not follow");
                continue;
            }
            // Only a regular file is read or wiped (a pipe or a device is read from standard
            // input): anything else is refused now, before the password; the core checks the
            // file again on the descriptor it opens.
            if (!isStream && (S_ISLNK(st.st_mode) || (st.st_mode != 0 && !S_ISREG(st.st_mode)))) {
                refuse(name + ": " + SourceProblem(name, o.command));
                continue;
            }
            add(name, {});  // a name that cannot be looked at fails when it is processed
            continue;
        }
        if (!o.recursive) {
            refuse(name + " is a folder (use -r)");
            continue;
        }
        const qv::WalkResult walk = qv::WalkFolder(name, take, o.oneFileSystem);
        for (const std::string& error : walk.errors) refuse(error);
        if (!o.quiet)
            for (const std::string& note : walk.notes) reporter.Message(note);
        for (const qv::Found& file : walk.files) add(file.path, file.at);
        list.folders.insert(list.folders.end(), walk.folders.begin(), walk.folders.end());
    }
    return list;
}

std::string SourceProblem(const std::string& path, Command command) {
    if (path == kStandardStream && command != Command::Wipe) return "";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return qv::ErrorText(errno);
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISLNK(st.st_mode))
        return command == Command::Wipe ? "a symbolic link, which wipe never follows"
                                        : "a symbolic link, which qvn never follows";
    if (!S_ISREG(st.st_mode)) {
        const char* what = S_ISCHR(st.st_mode)    ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a regular file";
        return command == Command::Wipe
                   ? std::string("not a regular file (") + what + ")"
                   : std::string("not a regular file (") + what + "): use - to read a pipe or a device";
    }
    if (command == Command::Wipe) {
        // The wipe makes a file of the user's own writable first.
        if (st.st_uid != ::geteuid() && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return qv::ErrorText(errno);
        return "";
    }
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return qv::ErrorText(errno);
    return "";
}

}  // namespace qvn
