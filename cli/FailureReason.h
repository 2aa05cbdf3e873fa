// Why a file failed, said on the line after the program's message about it: what qvn can find out
// about the source or the output that the message names, looked up only once the message came.
#pragma once
#include <string>

#include "cli/Options.h"

namespace qvn {

// What qvn says of a file that a wipe overwrote but could not delete.
inline constexpr char kNotDeleted[] = "%s was overwritten but could not be deleted";

// Why path cannot be read as the source of an encryption or decryption ("" when qvn cannot tell).
std::string SourceReason(const std::string& path);
// Why the wipe cannot open path ("" when qvn cannot tell).
std::string WipeReason(const std::string& path);
// Why path, overwritten, could not be deleted ("" when qvn cannot tell).
std::string DeleteReason(const std::string& path);
// Why output cannot be written as the output of source ("" when qvn cannot tell).
std::string OutputReason(const std::string& source, const std::string& output);

// The file in hand, and the reason for the first message about it that names a file that could
// not be opened or wiped.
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
