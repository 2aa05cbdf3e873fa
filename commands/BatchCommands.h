// SPDX-License-Identifier: MIT
// The batch commands of the file list: Encrypt, Decrypt and Wipe over every listed file, from
// the first item to the last. The view's command handlers call these with its list control.
#pragma once
#include <functional>

#include "jobs/CipherJob.h"
#include "platform/gui/Types.h"

class CListCtrl;
class CCmdUI;

namespace qv {

void EncryptListedFiles(CListCtrl& list);
void DecryptListedFiles(CListCtrl& list);
void WipeListedFiles(CListCtrl& list);

// The format Encrypt writes: the profile value "Format" in section "config", "qvn" or "age".
// An absent or unknown value gives qvn.
Format EncryptFormat();
void SetEncryptFormat(Format format);

// The update rule of the three commands: enabled exactly while the list holds an item.
void UpdateBatchCommand(CCmdUI* pCmdUI, CListCtrl& list);

// Tests: the work factor of the age files Encrypt writes (0: the job's default), so that a
// test's key derivations take little time and memory.
void SetAgeWorkFactorForTesting(int workFactor);

// Tests: called after each file of a batch has been processed (or skipped), with its index,
// before the next step of the bar. nullptr removes it.
void SetAfterFileHookForTesting(std::function<void(int index)> hook);

}  // namespace qv
