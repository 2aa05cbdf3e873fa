// The batch commands of the file list: Encrypt, Decrypt and Wipe over every listed file, from
// the first item to the last. The view's command handlers call these with its list control.
#pragma once
#include <functional>
#include <string>

#include "platform/gui/Types.h"

class CListCtrl;
class CCmdUI;

namespace qv {

void EncryptListedFiles(CListCtrl& list);
void DecryptListedFiles(CListCtrl& list);
void WipeListedFiles(CListCtrl& list);

// The update rule of the three commands: enabled exactly while the list holds an item.
void UpdateBatchCommand(CCmdUI* pCmdUI, CListCtrl& list);

// The output names: "a.txt" gives "a.txt.qvn"; "a.txt.qvn" gives "a.txt", and a name that does
// not end in exactly ".qvn" (case counts) gives itself.
std::string EncryptedName(const std::string& path);
std::string DecryptedName(const std::string& path);

// Tests: called after each file of a batch has been processed (or skipped), with its index,
// before the next step of the bar. nullptr removes it.
void SetAfterFileHookForTesting(std::function<void(int index)> hook);
// Tests: called right before each encryption or decryption with the output path and whether
// that output is to reach the device before the call returns (it must when the source is to be
// wiped). nullptr removes it.
void SetBeforeCipherHookForTesting(std::function<void(const std::string& output, bool syncToDevice)> hook);

}  // namespace qv
