// SPDX-License-Identifier: MIT
// The files that a qvn command works on: the names given, with folders walked under -r, each with
// its output; and what qvn can tell about a file before the core tries it.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/Options.h"
#include "cli/Reporter.h"
#include "jobs/FolderWalk.h"
#include "jobs/RunPlan.h"

namespace qvn {

struct Input {
    std::string source;  // kStandardStream: standard input
    std::string output;  // kStandardStream: standard output; empty for wipe
    qv::FileAt at;       // where a folder walk found the source (invalid for a name given)
};

// The inputs of a parsed command one at a time, in order: each name given, and under -r the
// files of a folder as the walk reaches them (only the folders open on the way down are held).
// Refuses, each with a message: a folder without -r; for decrypt, a name that does not end in
// .qvn or .age unless -o names the output; folders that cannot be read; where the walk's files
// are wiped (wipe, -w) and without --no-preserve-root, the root folder. Passes over, with a
// note, what a walk does not take.
class InputFeed {
public:
    // say(text, refusal) receives each refusal (counted) and note, in order. keepFolders: the
    // folders walked are kept, each after the folders inside it (but for a folder named by "."
    // or "..", never to be removed).
    InputFeed(const Options& options, std::function<void(const std::string&, bool)> say, bool keepFolders);
    ~InputFeed();
    InputFeed(const InputFeed&) = delete;
    InputFeed& operator=(const InputFeed&) = delete;

    // The next input; false once there is none.
    bool Next(Input& input);

    std::size_t refused() const { return m_refused; }
    std::size_t foldersWalked() const { return m_foldersWalked; }
    std::vector<qv::Found>& folders() { return m_folders; }

private:
    void Say(const std::string& text, bool refusal);
    bool Add(const std::string& source, qv::FileAt at, Input& input);

    const Options& m_options;
    std::function<void(const std::string&, bool)> m_say;
    bool m_keepFolders;
    std::size_t m_name = 0;  // the next of the names given
    std::function<bool(const std::string&)> m_take;  // which files a walk lists
    std::unique_ptr<qv::FolderWalker> m_walker;
    std::string m_root;               // of the walk in hand
    std::vector<std::string> m_notes;  // of the walk in hand, said after its errors
    std::size_t m_refused = 0;
    std::size_t m_foldersWalked = 0;
    std::vector<qv::Found> m_folders;
};

// The inputs of a run. Made, they have been gone through once: every refusal and note was said
// (before anything else, as a run says them) and the inputs were counted; a batch of at most
// heldInputs files is held from that pass, a larger one is gone through again as the run takes
// it (saying only the refusals and notes that are new since, and counting such a refusal). A
// tree that changes in between changes only the count shown: what the run works on is what
// the walk it takes finds, of the files that the first pass planned.
//
// Encrypt and decrypt plan the run after the first pass (qv::RefusalsOf): an input whose output
// would replace a file the run makes first or another of its inputs is refused then, with a
// message naming both, and the run never sees it. Gone through again, each input is matched to
// the first pass's by its source (as the plan tells files apart, and its place among the inputs
// of that source): one the plan refused is passed over (it was said and counted), one the plan
// never saw (it appeared since) is refused, since nothing says what its output would replace.
class Inputs {
public:
    // each: called with every input of the first pass (for the looks a run makes before it
    // starts, such as a wipe's reach).
    Inputs(const Options& options, Reporter& reporter,
           const std::function<void(const Input&)>& each = nullptr);
    ~Inputs();

    std::size_t count() const { return m_count; }
    std::size_t refused() const;
    bool toStandardOutput() const { return m_toStandardOutput; }
    bool fromStandardInput() const { return m_fromStandardInput; }
    // Whether a walk entered any folder.
    bool walkedFolders() const { return m_foldersWalked > 0; }

    // The run's next input; false once there is none.
    bool Next(Input& input);
    // The folders walked (under wipe --remove-folders), each after the folders inside it, by the
    // walk the run took: whole once Next has returned false.
    std::vector<qv::Found>& folders();

private:
    struct Planned;
    // Plans the inputs of the first pass (all of them), and says and counts the refusals.
    void Plan(const std::vector<Planned>& planned);
    // Whether an input of the second pass is the run's to work on (after a message if not).
    bool Kept(const Input& input);

    const Options& m_options;
    Reporter& m_reporter;
    std::size_t m_count = 0;
    std::size_t m_refused = 0;
    std::size_t m_foldersWalked = 0;
    bool m_toStandardOutput = false;
    bool m_fromStandardInput = false;
    bool m_heldAll = true;
    std::vector<Input> m_held;
    std::size_t m_nextHeld = 0;
    std::vector<qv::Found> m_folders;
    std::unordered_set<std::size_t> m_said;  // of the first pass's texts, their hashes
    std::unique_ptr<InputFeed> m_again;      // the second pass
    // For the second pass: each source's inputs in the first pass, in order, whether the plan
    // refused them; and how many of them the second pass has passed.
    std::unordered_map<qv::FileKey, std::vector<bool>, qv::FileKeyHash> m_plan;
    std::unordered_map<qv::FileKey, std::size_t, qv::FileKeyHash> m_passed;
    qv::FolderFinder m_finder;
};

// Why path cannot be processed, when qvn can tell before trying ("" when it cannot): the
// system's text for a missing file, a permission refused, what it is when it is not a regular
// file, and the like.
std::string SourceProblem(const std::string& path, Command command);

// What the messages call standard input and output.
std::string ShownName(const std::string& path, bool isOutput);

// Process-wide, as the walk's hooks are (jobs/FolderWalk.h): tests of qvn's whole run set it.
namespace hooks {
// The most files Inputs holds from its first pass (tests make it small).
extern std::size_t heldInputs;
}  // namespace hooks

}  // namespace qvn
