// SPDX-License-Identifier: MIT
// Files dropped onto a window from a file manager, in the shape of the Windows shell's drop
// handle. A window that called DragAcceptFiles gets OnDropFiles(HDROP) for each drop of files;
// the handle is valid during that call only.
#pragma once
#include "platform/gui/Types.h"

using HDROP = struct DropFilesTag*;

// iFile 0xFFFFFFFF: the number of dropped local files or folders. Otherwise the full path of
// the iFile-th, copied into lpszFile (at most cch bytes with its NUL; none when lpszFile is
// null); returns its length in bytes without the NUL, 0 for an index beyond the last.
UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch);
// Ends the use of the handle (nothing to free here; kept for the handler's usual shape).
void DragFinish(HDROP hDrop);
// How many dropped items were no local file or folder (a remote location, a web address):
// they are not among the names. The Windows shell never passes such items.
UINT DragQueryNonLocalCount(HDROP hDrop);
