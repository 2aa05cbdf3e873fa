// SPDX-License-Identifier: MIT
// The messages of the container operations and the wipe, shared by the file and stream front
// ends. Each has one or two %s: the path, and for the failures with an error the system's text
// for it.
#pragma once

namespace qv::texts {

inline constexpr char kOpenFailed[] = "Could not open %s for writing, moving to next file.";
inline constexpr char kOpenFailedShort[] = "Could not open %s for writing";
inline constexpr char kEncryptFailed[] = "Could not encrypt %s, moving to next file. Error = %s";
inline constexpr char kDecryptFailed[] = "Could not decrypt %s, moving to next file. Error = %s";
inline constexpr char kWrongPassword[] = "Password for %s is wrong or the file may be corrucpted.";
inline constexpr char kNotRegular[] = "%s is not a regular file, moving to next file.";
inline constexpr char kTooLarge[] = "%s is too large (4 GB or more), moving to next file.";
inline constexpr char kWipeFailed[] = "Could not wipe %s, moving to next file.";
inline constexpr char kWipeOtherNames[] =
    "Could not wipe %s: the file has other names (hard links), and the wipe would destroy their "
    "data too. It was kept; moving to next file.";

// The question before an output is replaced, and its caption.
inline constexpr char kOverwriteQuestion[] = "%s already exists, would you like to overwrite it?";
inline constexpr char kConfirmOverwrite[] = "Confirm Overwrite";

}  // namespace qv::texts
