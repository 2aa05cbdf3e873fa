// SPDX-License-Identifier: MIT
// Why a file failed, said on the line after the program's message about it: what qvn can find out
// about the source or the output that the message names, looked up only once the message came.
#pragma once
#include <string>

#include "cli/Options.h"
#include "container/FileCipher.h"
#include "container/Outcome.h"

namespace qvn {

// What qvn says of a file that a wipe overwrote but could not delete.
inline constexpr char kNotDeleted[] = "%s was overwritten but could not be deleted";

// qvn's own message for an outcome of the engine where it can say more than FileCipher's words,
// the desktop program's, which call every container they cannot tell a wrong password's (.qvn
// has no mark to tell it by): an empty file, one too short to be a container, a .qvn container
// whose key fits but whose length or last byte is none its encoder writes. "" for the others.
std::string ContainerText(const qv::Outcome& outcome, const std::string& path);

// The line after the message of an outcome whose reason has data to tell ("PATH: reason"), or
// "": the work factor of an age file above the greatest allowed, and how to read it.
std::string OutcomeReason(const qv::Outcome& outcome, const std::string& path);

// Why the wipe of path did not destroy it, from what the wipe found ("" for none).
std::string WipeReasonText(const qv::WipeReason& reason, const std::string& path);

// The file in hand, and the reason for the first message about it that names a file that could
// not be opened: the source that cannot be read or is no regular file, the output that is a
// link, a folder or the source itself, the output's folder that cannot be written; or a source
// that changed while it was read. (A wipe says why itself: WipeReasonText.)
class FileInHand {
public:
    // output: "" for the wipe command.
    void Set(const std::string& source, const std::string& output, Command command);
    void Clear() { m_due = false; }

    // "PATH: reason" for such a message about the file in hand (once a file), else "".
    std::string Explain(const std::string& message);

private:
    std::string m_source, m_output;
    Command m_command = Command::Encrypt;
    bool m_due = false;
};

}  // namespace qvn
