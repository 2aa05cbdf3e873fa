// The batch commands of the file list: Encrypt, Decrypt and Wipe over every listed file, from
// the first item to the last. The view's command handlers call these with its list control.
#pragma once
#include <functional>

#include "platform/gui/Types.h"

class CListCtrl;
class CCmdUI;

namespace qv {

void EncryptListedFiles(CListCtrl& list);
void DecryptListedFiles(CListCtrl& list);
void WipeListedFiles(CListCtrl& list);

// The update rule of the three commands: enabled exactly while the list holds an item.
void UpdateBatchCommand(CCmdUI* pCmdUI, CListCtrl& list);

// Tests: called after each file of a batch has been processed (or skipped), with its index,
// before the next step of the bar. nullptr removes it.
void SetAfterFileHookForTesting(std::function<void(int index)> hook);

}  // namespace qv
