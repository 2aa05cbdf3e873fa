// SPDX-License-Identifier: MIT
#include "cli/FailureReason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/Inputs.h"
#include "container/ContainerTexts.h"
#include "container/age/AgeRules.h"
#include "platform/base/ErrorText.h"

namespace qvn {
namespace {

// The path in message when message is format with its one %s filled in.
bool Match(const char* format, const std::string& message, std::string& path) {
    // The format must contain %s, because both halves are cut at the place strstr finds.
    const char* mark = std::strstr(format, "%s");
    const std::string prefix(format, mark), suffix(mark + 2);
    // The message must be strictly longer than both halves together, so they cannot overlap in it
    // and an empty path never matches. With the format "open %s!" the message "open a!" has 7
    // characters against 5 + 1, and the path is the one character at 5.
    if (message.size() <= prefix.size() + suffix.size() || message.compare(0, prefix.size(), prefix) != 0 ||
        message.compare(message.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    path = message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
    return true;
}

// "a FIFO", "a folder", ... for a file that is not a regular file.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "an unknown kind of file";
}

// The folder is cut from the text alone, without a lookup: "a" gives ".", "/a" gives "/" and "d/a"
// gives "d".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why no file can be made or deleted in folder ("" when qvn cannot tell).
std::string FolderReason(const std::string& folder) {
    // lstat looks at the name itself, so that a link can be told from a real folder before it is
    // followed.
    struct stat f {};
    if (::lstat(folder.c_str(), &f) != 0)
        return "cannot write in the folder " + folder + ": " + qv::ErrorText(errno);
    const bool link = S_ISLNK(f.st_mode);
    // For a link this call refills f with the target, so the checks below judge the folder behind
    // it.
    if (link && ::stat(folder.c_str(), &f) != 0)
        return "the folder " + folder + " is a symbolic link that leads nowhere";
    if (!S_ISDIR(f.st_mode)) return folder + " is not a folder";
    // Making or deleting an entry takes both write and search permission on the folder; AT_EACCESS
    // asks with the effective ids, the ones file operations use.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "cannot write in the folder " + folder + ": " + qv::ErrorText(errno);
    // The link is blamed last, only when the folder it leads to shows no problem of its own.
    if (link) return "the folder " + folder + " is a symbolic link, which qvn does not follow";
    return "";
}

// Why path cannot be read as the source of an encryption or decryption ("" when qvn cannot tell).
std::string SourceReason(const std::string& path) {
    // Standard input has no path to look up.
    if (path == kStandardStream) return "";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "cannot read the source: " + qv::ErrorText(errno);
    const bool link = S_ISLNK(st.st_mode);
    // From here on st describes the target, so a link to a folder is reported as a folder and not
    // as a link.
    if (link && ::stat(path.c_str(), &st) != 0)
        return "the source is a symbolic link that leads nowhere: " + qv::ErrorText(errno);
    if (!S_ISREG(st.st_mode)) {
        std::string text = "the source is " + KindOf(st.st_mode) + ", not a regular file";
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))
            text += " (give it as standard input: - < " + path + ")";
        return text;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return "cannot read the source: " + qv::ErrorText(errno);
    // Reached only for a link whose target is a readable regular file, so the link itself is what
    // remains to be named.
    if (link) return "the source is a symbolic link, which qvn does not follow";
    return "";
}

// Why output cannot be written as the output of source.
std::string OutputReason(const std::string& source, const std::string& output) {
    // A wipe has an empty output, and standard output has no path; neither can be examined here.
    if (output.empty() || output == kStandardStream) return "";
    struct stat out {};
    if (::lstat(output.c_str(), &out) == 0) {
        struct stat in {};
        // Device and inode together identify a file, so the source is recognised even when the
        // output is spelled differently. This goes before the checks of the output's kind so that
        // the more telling reason wins.
        if (source != kStandardStream && ::stat(source.c_str(), &in) == 0 &&
            in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return output == source ? "the output would be the source itself"
                                    : "the output is another name of the source (a hard link)";
        if (S_ISLNK(out.st_mode)) return "the output is a symbolic link, which qvn does not follow";
        if (!S_ISREG(out.st_mode))
            return "the output is " + KindOf(out.st_mode) + ", which qvn does not replace";
    }
    // Both an output that cannot be looked up, such as one not made yet, and an existing regular
    // file end here, where the folder is the remaining suspect. The result may still be "".
    return FolderReason(FolderOf(output));
}

// Why path, overwritten, could not be deleted.
std::string DeleteReason(const std::string& path) {
    // A folder that is missing, unwritable or a link explains the failure by itself, so it is
    // looked at before the sticky rule.
    const std::string folder = FolderOf(path);
    const std::string problem = FolderReason(folder);
    if (!problem.empty()) return problem;
    // In a sticky folder (as /tmp) only the owner of a file or of the folder may delete it.
    struct stat f {}, st {};
    // The access check in FolderReason does not cover the sticky bit, hence this separate test.
    // The path is examined with lstat because deleting removes the name itself, not what a link
    // leads to. Root is exempt from the rule.
    if (::stat(folder.c_str(), &f) == 0 && (f.st_mode & S_ISVTX) != 0 &&
        ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid() && f.st_uid != ::geteuid() &&
        ::geteuid() != 0)
        return "the folder " + folder + " lets only the file's owner delete it";
    return "";
}

}  // namespace

std::string ContainerText(const qv::Outcome& outcome, const std::string& path) {
    using Reason = qv::Outcome::Reason;
    // Each text already begins with the path, and "" for any other reason tells the caller that
    // there is nothing more specific to say.
    switch (outcome.reason) {
        case Reason::Empty: return path + ": empty, not a container";
        case Reason::TooShort: return path + ": too short to be a container";
        case Reason::BadLength:
            return path + ": damaged: its key fits, but its length is not one of a .qvn container (17 + 8k bytes)";
        case Reason::BadTrailer:
            return path + ": damaged: its key fits, but its last byte is not one a .qvn container ends with";
        case Reason::ShortHeader: return path + ": damaged: it ends within its header";
        case Reason::UnknownFormat: return path + ": not a container in a format qvn reads";
        default: return "";
    }
}

std::string OutcomeReason(const qv::Outcome& outcome, const std::string& path) {
    // With a greatest of 0 there is no limit to quote, so nothing is said even for this reason.
    if (outcome.reason != qv::Outcome::Reason::WorkFactorTooLarge || outcome.workFactor.greatest == 0) return "";
    const std::string found = std::to_string(outcome.workFactor.found);
    // The option is suggested only if qvn could honour it. A file asking for 20 against a limit of
    // 18 gets "use --max-work-factor 20" as long as kGreatestWorkFactor is at least 20; otherwise
    // the text names that ceiling.
    const std::string how = outcome.workFactor.found <= qv::age::kGreatestWorkFactor
                                ? "use --max-work-factor " + found + " to read it"
                                : "qvn reads none above " + std::to_string(qv::age::kGreatestWorkFactor);
    return path + ": asks for a work factor of " + found + ", above the greatest allowed, " +
           std::to_string(outcome.workFactor.greatest) + " (" + how + ")";
}

std::string WipeReasonText(const qv::WipeReason& reason, const std::string& path) {
    using What = qv::WipeReason::What;
    // This ending carries its own punctuation, so it is appended directly to a reason. It tells
    // whether the contents are still whole, which matters for every wipe that stopped midway.
    const std::string kept =
        reason.overwritten ? ": it is partly overwritten, and was kept" : "; it was not overwritten";
    switch (reason.what) {
        case What::None:
            break;
        case What::CannotOpen:
            return qv::ErrorText(reason.osError);
        case What::NotRegular:
            // ELOOP is what open reports for a symbolic link it was told not to follow, so the
            // error number tells a link from the other kinds.
            return reason.osError == ELOOP ? "a symbolic link, which wipe never follows" : "not a regular file";
        case What::Locked:
            return "another program holds a lock on it" + kept;
        case What::ChangedSinceRead:
            return "another program changed or replaced it after it was read" + kept;
        case What::OtherNames:
            return "not wiped: it has other names (hard links), whose data a wipe would destroy too";
        case What::OpenedForWriting:
            return "another program opened it for writing during the wipe" + kept;
        case What::ChangedDuringWipe:
            return "another program changed it during the wipe" + kept;
        case What::WriteFailed:
            return "an overwrite failed (" + qv::ErrorText(reason.osError) + ")" + kept;
        case What::NotDeleted: {
            // An error number of 0 here means that no system call failed: the name was left alone
            // because it no longer leads to the wiped file.
            if (reason.osError == 0) return "its name leads to another file now, which was left as it is";
            const std::string folder = DeleteReason(path);
            // What the folder reveals is preferred, since it names the cause; the plain system
            // error is the fallback.
            return folder.empty() ? qv::ErrorText(reason.osError) : folder;
        }
    }
    return "";
}

// Each call replaces the previous file and arms Explain again, so it belongs before the work on
// each file.
void FileInHand::Set(const std::string& source, const std::string& output, Command command) {
    m_source = source;
    m_output = output;
    m_command = command;
    m_due = true;
}

// Paths are compared as text, so a message is explained only if it spells the path exactly as it
// was given to Set.
std::string FileInHand::Explain(const std::string& message) {
    if (!m_due) return "";
    std::string path, reason;
    if (Match(qv::texts::kOpenFailed, message, path) ||
               Match(qv::texts::kOpenFailedShort, message, path)) {
        // The output is tried first: when both names are the same, the useful answer is that the
        // output would be the source itself. An empty output never matches here, because Match
        // yields no empty path.
        if (path == m_output) reason = OutputReason(m_source, m_output);
        if (reason.empty() && path == m_source) reason = SourceReason(path);
        // The last resort, which depends on the command: for a wipe it asks about write access
        // instead of read access.
        if (reason.empty() && path == m_source) reason = SourceProblem(path, m_command);
    } else if (Match(qv::texts::kChangedWhileRead, message, path) && path == m_source) {
        reason = "another program wrote to it, cut it or replaced it while qvn read it, or it does not hold "
                 "the length it tells (as the files of /proc); it was left as it is";
    }
    // A message that could not be explained leaves m_due set, so a later one about the same file
    // still gets its chance.
    if (reason.empty()) return "";
    // Cleared only once a reason is given, which limits each file to one such line.
    m_due = false;
    return path + ": " + reason;
}

}  // namespace qvn
