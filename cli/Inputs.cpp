// SPDX-License-Identifier: MIT
#include "cli/Inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "container/ContainerName.h"
#include "jobs/CipherJob.h"
#include "platform/base/ErrorText.h"

namespace qvn {
namespace {

// The output of source, or "" when it has none of its own (decrypt of a name without .qvn or
// .age, or of a name that is nothing but the suffix).
std::string OutputOf(const Options& o, const std::string& source) {
    // An output named with -o wins here too, so decrypting - with -o a.txt writes a.txt; without
    // -o, a source of - goes to standard output.
    if (o.toStandardOutput || source == kStandardStream) return o.hasOutput ? o.output : kStandardStream;
    if (o.hasOutput) return o.output;
    if (o.command == Command::Encrypt) return qv::EncryptedName(source, o.format.format);
    const std::string output = qv::DecryptedName(source);
    // An unchanged name had no suffix to take off. Taking it off dir/.qvn leaves dir/, which names
    // a folder and no file, so that counts as having no output as well.
    if (output == source || output.empty() || output.back() == '/') return "";
    return output;
}

// Whether path names its folder by "." or ".." ("./", "d/.." and the like): a folder so named
// is emptied by a wipe, never removed (it is the folder qvn runs in, or one above the folder
// named; rmdir refuses "." itself).
bool NamesSelfOrParent(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return false;  // "/" and the like
    const std::size_t slash = path.find_last_of('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return qv::IsSelfOrParent(std::string_view(path).substr(start, end + 1 - start));
}

// Whether the plan of a run has a say on input: a file read and a file written. A stream has
// no place among the files, and a file may be read twice to standard output.
bool IsPlanned(const Input& input) {
    return input.source != kStandardStream && input.output != kStandardStream;
}

qv::PlanEntry PlanEntryOf(const Input& input, qv::FolderFinder& finder) {
    if (!IsPlanned(input)) return {};
    return qv::PlanEntryOf(input.source, input.output, input.at.valid() ? &input.at : nullptr, finder);
}

// Why the plan refused source (whose output is output), meeting other (a source too).
std::string RefusalText(const qv::Refusal& refusal, const std::string& source,
                        const std::string& output, const std::string& other) {
    switch (refusal.why) {
        case qv::Refusal::Why::Again:
            return source + ": the same file as " + other + ": not done again";
        case qv::Refusal::Why::SameOutput:
            return source + ": gives " + output + ", as " + other + " does: not done";
        case qv::Refusal::Why::ReplacesInput:
            break;
    }
    return source + ": gives " + output + ", which would replace the input " + other + ": not done";
}

}  // namespace

// An input of the first pass, as the plan has it.
struct Inputs::Planned {
    std::string source;
    std::string output;
    qv::PlanEntry file;
};

std::string ShownName(const std::string& path, bool isOutput) {
    if (path != kStandardStream) return path;
    return isOutput ? "standard output" : "standard input";
}

namespace hooks {
std::size_t heldInputs = 10000;
}  // namespace hooks

InputFeed::InputFeed(const Options& o, std::function<void(const std::string&, bool)> say, bool keepFolders)
    : m_options(o), m_say(std::move(say)), m_keepFolders(keepFolders) {
    m_take = [command = o.command](const std::string& name) {
        return command == Command::Wipe || qv::TakenFromFolder(DirectionOf(command), name);
    };
}

InputFeed::~InputFeed() = default;

void InputFeed::Say(const std::string& text, bool refusal) {
    if (refusal) ++m_refused;
    m_say(text, refusal);
}

bool InputFeed::Add(const std::string& source, qv::FileAt at, Input& input) {
    const Options& o = m_options;
    if (o.command == Command::Wipe) {
        input = {source, "", std::move(at)};
        return true;
    }
    std::string output = OutputOf(o, source);
    if (output.empty()) {
        const std::size_t suffix = qv::ContainerSuffixLength(source);
        Say(source + (suffix != 0
                          ? ": the name is nothing but " + source.substr(source.size() - suffix) +
                                ", so the plain file would have no name (use -o FILE to give one)"
                          : std::string(": the name does not end in .qvn or .age, so there is no "
                                        "name for the plain file (use -o FILE to give one)")),
            true);
        return false;
    }
    input = {source, std::move(output), std::move(at)};
    return true;
}

bool InputFeed::Next(Input& input) {
    const Options& o = m_options;
    for (;;) {
        if (m_walker) {
            qv::FolderWalker::Step step;
            if (!m_walker->Next(step)) {
                // A walk's notes follow its errors.
                if (!o.quiet)
                    for (const std::string& note : m_notes) Say(note, false);
                m_notes.clear();
                if (m_walker->opened() && qv::hooks::afterWalk) qv::hooks::afterWalk(m_root);
                m_walker.reset();
                continue;
            }
            switch (step.kind) {
                case qv::FolderWalker::Kind::File:
                    if (Add(step.found.path, std::move(step.found.at), input)) return true;
                    break;
                case qv::FolderWalker::Kind::Folder:
                    ++m_foldersWalked;
                    if (m_keepFolders && !(!step.found.at.valid() && NamesSelfOrParent(m_root)))
                        m_folders.push_back(std::move(step.found));
                    break;
                case qv::FolderWalker::Kind::Note:
                    if (!o.quiet) m_notes.push_back(std::move(step.text));
                    break;
                case qv::FolderWalker::Kind::Error:
                    Say(step.text, true);
                    break;
            }
            continue;
        }
        if (m_name == o.files.size()) return false;
        const std::string& name = o.files[m_name++];
        struct stat st {};
        const bool isStream = name == kStandardStream && o.command != Command::Wipe;
        if (isStream || ::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            struct stat target {};
            if (!isStream && S_ISLNK(st.st_mode) && ::stat(name.c_str(), &target) == 0 &&
                S_ISDIR(target.st_mode)) {
                Say(name + " is a symbolic link to a folder, which qvn does not follow", true);
                continue;
            }
            // Only a regular file is read or wiped (a pipe or a device is read from standard
            // input): anything else is refused now, before the password; the core checks the
            // file again on the descriptor it opens.
            if (!isStream && (S_ISLNK(st.st_mode) || (st.st_mode != 0 && !S_ISREG(st.st_mode)))) {
                Say(name + ": " + SourceProblem(name, o.command), true);
                continue;
            }
            // A name that cannot be looked at fails when it is processed.
            if (Add(name, {}, input)) return true;
            continue;
        }
        if (!o.recursive) {
            Say(name + " is a folder (use -r)", true);
            continue;
        }
        m_root = name;
        // What a wipe would empty is kept off the root folder (--no-preserve-root lets it in).
        const bool wipes = o.command == Command::Wipe || o.wipe;
        m_walker = std::make_unique<qv::FolderWalker>(name, m_take, o.oneFileSystem,
                                                      wipes && !o.noPreserveRoot);
    }
}

Inputs::Inputs(const Options& o, Reporter& reporter, const std::function<void(const Input&)>& each)
    : m_options(o), m_reporter(reporter) {
    const bool keepFolders = o.command == Command::Wipe && o.removeFolders;
    InputFeed first(
        o,
        [this](const std::string& text, bool) {
            m_reporter.Message(text);
            m_said.insert(std::hash<std::string>()(text));
        },
        keepFolders);
    const bool plans = o.command != Command::Wipe;
    std::vector<Planned> planned;
    qv::FolderFinder finder;
    Input input;
    while (first.Next(input)) {
        ++m_count;
        if (input.output == kStandardStream) m_toStandardOutput = true;
        if (input.source == kStandardStream) m_fromStandardInput = true;
        if (each) each(input);
        if (plans) planned.push_back({input.source, input.output, PlanEntryOf(input, finder)});
        if (!m_heldAll) continue;
        if (m_held.size() < hooks::heldInputs) {
            m_held.push_back(std::move(input));
        } else {
            m_heldAll = false;  // gone through again as the run takes it
            std::vector<Input>().swap(m_held);
        }
    }
    m_refused = first.refused();
    m_foldersWalked = first.foldersWalked();
    if (m_heldAll) m_folders = std::move(first.folders());
    if (plans) Plan(planned);
}

Inputs::~Inputs() = default;

void Inputs::Plan(const std::vector<Planned>& planned) {
    std::vector<qv::PlanEntry> files;
    files.reserve(planned.size());
    for (const Planned& file : planned) files.push_back(file.file);
    const std::vector<qv::Refusal> refusals = qv::RefusalsOf(files);
    std::vector<bool> refused(planned.size(), false);
    for (const qv::Refusal& refusal : refusals) {
        const Planned& file = planned[refusal.index];
        const std::string text =
            RefusalText(refusal, file.source, file.output, planned[refusal.other].source);
        m_reporter.Message(text);
        m_said.insert(std::hash<std::string>()(text));
        refused[refusal.index] = true;
    }
    m_refused += refusals.size();
    m_count -= refusals.size();
    if (m_heldAll) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            if (refused[i]) continue;
            if (kept != i) m_held[kept] = std::move(m_held[i]);
            ++kept;
        }
        m_held.resize(kept);
        return;
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].source.known()) m_plan[files[i].source].push_back(refused[i]);
}

bool Inputs::Kept(const Input& input) {
    if (m_options.command == Command::Wipe) return true;
    const qv::FileKey source = PlanEntryOf(input, m_finder).source;
    if (!source.known()) return true;  // (a stream, or a file that fails in its turn)
    const std::size_t passed = m_passed[source]++;
    const auto planned = m_plan.find(source);
    if (planned != m_plan.end() && passed < planned->second.size()) return !planned->second[passed];
    const std::string text = input.source + ": appeared after the run was planned: not done";
    if (m_said.insert(std::hash<std::string>()(text)).second) m_reporter.Message(text);
    ++m_refused;
    return false;
}

std::size_t Inputs::refused() const {
    return m_refused;
}

bool Inputs::Next(Input& input) {
    if (m_heldAll) {
        if (m_nextHeld == m_held.size()) return false;
        input = std::move(m_held[m_nextHeld++]);
        return true;
    }
    if (!m_again) {
        // Said again only what is new since the first pass (a folder that cannot be read now
        // counts as refused then).
        m_again = std::make_unique<InputFeed>(
            m_options,
            [this](const std::string& text, bool refusal) {
                if (!m_said.insert(std::hash<std::string>()(text)).second) return;
                m_reporter.Message(text);
                if (refusal) ++m_refused;
            },
            m_options.command == Command::Wipe && m_options.removeFolders);
    }
    while (m_again->Next(input))
        if (Kept(input)) return true;
    return false;
}

std::vector<qv::Found>& Inputs::folders() {
    return m_again ? m_again->folders() : m_folders;
}

std::string SourceProblem(const std::string& path, Command command) {
    if (path == kStandardStream && command != Command::Wipe) return "";
    struct stat st {};
    // lstat judges the name itself, so a symbolic link is reported as a link whatever it points
    // to.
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
    // AT_EACCESS checks with the effective user and group, the ones that opening the file would
    // use, rather than the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return qv::ErrorText(errno);
    return "";
}

}  // namespace qvn
