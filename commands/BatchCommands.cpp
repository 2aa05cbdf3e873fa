#include "commands/BatchCommands.h"

#include <cstring>
#include <utility>

#include "commands/ProgressDlg.h"
#include "container/CipherBatch.h"
#include "container/FileCipher.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/WipeInfoDlg.h"
#include "platform/base/CString.h"
#include "platform/base/MessageBox.h"
#include "platform/base/Scrub.h"
#include "platform/gui/App.h"
#include "platform/gui/ListView.h"

namespace qv {
namespace {

constexpr const char* kSection = "config";
constexpr const char* kPasses = "Passes";
constexpr const char* kWipe = "Wipe";
constexpr const char* kExtension = ".qvn";
constexpr std::size_t kKeyBufferSize = 56;
constexpr std::uint32_t kKeyLength = 4;

std::function<void(int)>& AfterFileHook() {
    static std::function<void(int)> hook;
    return hook;
}

void AfterFile(int index) {
    if (AfterFileHook()) AfterFileHook()(index);
}

std::function<void(const std::string&, bool)>& BeforeCipherHook() {
    static std::function<void(const std::string&, bool)> hook;
    return hook;
}

// The key buffer of one command: the password's bytes, overwritten when the command ends.
class KeyBuffer {
public:
    explicit KeyBuffer(const CString& password) {
        const std::size_t n = std::min<std::size_t>(password.str().size(), sizeof m_bytes);
        std::memcpy(m_bytes, password.GetString(), n);
    }
    ~KeyBuffer() { SecureScrub(m_bytes, sizeof m_bytes); }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;
    const unsigned char* data() const { return m_bytes; }

private:
    unsigned char m_bytes[kKeyBufferSize] = {};
};

enum class Direction { Encrypt, Decrypt };

// Shows the progress dialog (disabling the main window) with one step per listed file.
void ShowProgress(CProgressDlg& progress, int count) {
    progress.Create(nullptr);
    progress.SetRange(0, count);
    progress.SetStep(1);
}

// Steps the bar, shows the item and asks about a pending cancel request. False when the user
// confirmed the cancel: the list is then emptied.
bool NextItem(CProgressDlg& progress, CListCtrl& list, int index, CString& path) {
    progress.StepIt();
    path = list.GetItemText(index, 0);
    progress.SetFileLabel(path);
    if (progress.PollCancel() &&
        AfxMessageBox("Are you sure you want to Cancel?", MB_YESNO) == IDYES) {
        list.DeleteAllItems();
        return false;
    }
    return true;
}

void RunCipherBatch(CListCtrl& list, Direction direction) {
    CPasswordDlg dialog(nullptr);
    CWinApp* app = AfxGetApp();
    dialog.m_passes = app->GetProfileInt(kSection, kPasses, 1);
    dialog.m_wipe = app->GetProfileInt(kSection, kWipe, 0);
    if (dialog.DoModal() != IDOK) return;

    const int count = list.GetItemCount();
    CProgressDlg progress(0);
    ShowProgress(progress, count);

    const BOOL wipe = dialog.m_wipe;
    const int passes = dialog.m_passes;
    app->WriteProfileInt(kSection, kPasses, passes);
    app->WriteProfileInt(kSection, kWipe, wipe);

    const KeyBuffer key(dialog.m_password);
    dialog.m_password.Scrub();
    dialog.m_verify.Scrub();
    FileCipher cipher;
    // The key's tables, the threads and the buffers, made once for all the files.
    qv::CipherBatch batch;
    // The source is wiped right after its output: that output must be on the device first.
    const bool syncToDevice = wipe == 1;

    for (int i = 0; i < count; ++i) {
        CString source;
        if (!NextItem(progress, list, i, source)) return;
        const std::string output = direction == Direction::Encrypt ? EncryptedName(source.str())
                                                                   : DecryptedName(source.str());
        if (cipher.ConfirmOverwrite(output.c_str()) == 1) {
            if (BeforeCipherHook()) BeforeCipherHook()(output, syncToDevice);
            const int ok =
                direction == Direction::Encrypt
                    ? cipher.EncryptFile(source, output.c_str(), key.data(), kKeyLength, syncToDevice, &batch)
                    : cipher.DecryptFile(source, output.c_str(), key.data(), kKeyLength, syncToDevice, &batch);
            if (ok == 1 && wipe == 1) cipher.WipeFile(source, passes);
        }
        AfterFile(i);
    }
    list.DeleteAllItems();
}

}  // namespace

std::string EncryptedName(const std::string& path) { return path + kExtension; }

std::string DecryptedName(const std::string& path) {
    const std::size_t n = std::strlen(kExtension);
    if (path.size() >= n && path.compare(path.size() - n, n, kExtension) == 0)
        return path.substr(0, path.size() - n);
    return path;
}

void EncryptListedFiles(CListCtrl& list) { RunCipherBatch(list, Direction::Encrypt); }
void DecryptListedFiles(CListCtrl& list) { RunCipherBatch(list, Direction::Decrypt); }

void WipeListedFiles(CListCtrl& list) {
    CWipeInfoDlg dialog(nullptr);
    CWinApp* app = AfxGetApp();
    dialog.m_passes = app->GetProfileInt(kSection, kPasses, 1);
    if (dialog.DoModal() != IDOK) return;

    const int count = list.GetItemCount();
    CProgressDlg progress(0);
    ShowProgress(progress, count);

    const int passes = dialog.m_passes;
    app->WriteProfileInt(kSection, kPasses, passes);

    FileCipher cipher;
    for (int i = 0; i < count; ++i) {
        CString path;
        if (!NextItem(progress, list, i, path)) return;
        cipher.WipeFile(path, passes);
        AfterFile(i);
    }
    list.DeleteAllItems();
}

void UpdateBatchCommand(CCmdUI* pCmdUI, CListCtrl& list) { pCmdUI->Enable(list.GetItemCount() > 0); }

void SetAfterFileHookForTesting(std::function<void(int)> hook) { AfterFileHook() = std::move(hook); }

void SetBeforeCipherHookForTesting(std::function<void(const std::string&, bool)> hook) {
    BeforeCipherHook() = std::move(hook);
}

}  // namespace qv
