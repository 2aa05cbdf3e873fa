// SPDX-License-Identifier: MIT
#include "commands/BatchCommands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/KeyDerivationDisplay.h"
#include "commands/MessageBoxVoice.h"
#include "commands/ProgressDlg.h"
#include "container/FileCipher.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/WipeInfoDlg.h"
#include "jobs/CipherJob.h"
#include "jobs/RunPlan.h"
#include "platform/base/CString.h"
#include "platform/base/Interruption.h"
#include "platform/base/MessageBox.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/CListView.h"
#include "resources/Resource.h"

namespace qv {
namespace {

constexpr const char* kSection = "config";
constexpr const char* kPasses = "Passes";
constexpr const char* kWipe = "Wipe";
constexpr const char* kFormat = "Format";

int& AgeWorkFactorForTesting() {
    static int workFactor = 0;
    return workFactor;
}

std::function<void(int)>& AfterFileHook() {
    static std::function<void(int)> hook;
    return hook;
}

void AfterFile(int index) {
    if (AfterFileHook()) AfterFileHook()(index);
}

// Shows the progress dialog (disabling the main window) with one step per listed file.
void ShowProgress(CProgressDlg& progress, int count) {
    progress.Create(nullptr);
    progress.SetRange(0, count);
    progress.SetStep(1);
}

// Steps the bar, shows the item and asks about a pending cancel request. False when the user
// confirmed the cancel: the list is then emptied. A job's work ahead stops while the user is
// asked (it goes on with the next file if the answer is No).
bool NextItem(CProgressDlg& progress, CListCtrl& list, int index, CString& path, CipherJob* job = nullptr) {
    progress.StepIt();
    path = list.GetItemText(index, 0);
    progress.SetFileLabel(path);
    if (progress.PollCancel() && (job == nullptr || (job->StopAhead(), true)) &&
        AfxMessageBox("Are you sure you want to Cancel?", MB_YESNO) == IDYES) {
        list.DeleteAllItems();
        return false;
    }
    return true;
}

// The box of a listed file that the plan of the run refuses (see RunPlan), meeting other.
std::string RefusalText(const Refusal& refusal, const std::string& source, const std::string& output,
                        const std::string& other) {
    const char* const notDone = ": it was not processed, moving to next file.";
    switch (refusal.why) {
        case Refusal::Why::Again:
            return source + " is the same file as " + other +
                   ": it was not processed again, moving to next file.";
        case Refusal::Why::SameOutput:
            return source + " gives " + output + ", as " + other + " does" + notDone;
        case Refusal::Why::ReplacesInput:
            break;
    }
    return source + " gives " + output + ", which would replace " + other + notDone;
}

// The plan of the run, before it touches anything: the box of each listed file it refuses, ""
// for the others.
std::vector<std::string> PlanRun(const std::vector<std::string>& sources, Direction direction,
                                 Format format) {
    FolderFinder finder;
    std::vector<std::string> outputs;
    std::vector<PlanEntry> files;
    for (const std::string& source : sources) {
        outputs.push_back(direction == Direction::Encrypt ? EncryptedName(source, format)
                                                          : DecryptedName(source));
        files.push_back(PlanEntryOf(source, outputs.back(), nullptr, finder));
    }
    std::vector<std::string> refused(sources.size());
    for (const Refusal& refusal : RefusalsOf(files))
        refused[refusal.index] = RefusalText(refusal, sources[refusal.index], outputs[refusal.index],
                                             sources[refusal.other]);
    return refused;
}

void RunCipherBatch(CListCtrl& list, Direction direction) {
    CPasswordDlg dialog(nullptr);
    CWinApp* app = AfxGetApp();
    dialog.m_passes = app->GetProfileInt(kSection, kPasses, 1);
    dialog.m_wipe = app->GetProfileInt(kSection, kWipe, 0);
    FormatChoice format;
    if (direction == Direction::Encrypt) format.format = EncryptFormat();
    if (format.format == Format::Age && AgeWorkFactorForTesting() > 0)
        format.workFactor = AgeWorkFactorForTesting();
    const PasswordLimits limits = PasswordLimitsFor(direction, format.format);
    dialog.m_minBytes = static_cast<int>(limits.min);
    dialog.m_maxBytes = static_cast<int>(limits.max);
    // The 32 bit warning would be false for an age file.
    if (direction == Direction::Encrypt && format.format == Format::Age) dialog.m_warningId = IDS_AGE_WARNING;
    if (dialog.DoModal() != IDOK) return;

    const int count = list.GetItemCount();
    CProgressDlg progress(0);
    ShowProgress(progress, count);

    const BOOL wipe = dialog.m_wipe;
    const int passes = dialog.m_passes;
    app->WriteProfileInt(kSection, kPasses, passes);
    app->WriteProfileInt(kSection, kWipe, wipe);

    MessageBoxVoice voice;
    CipherJob job(direction, dialog.m_password.GetString(), dialog.m_password.str().size(),
                  wipe == 1, passes, CipherBatch::DefaultThreads(), format);
    dialog.m_password.Scrub();
    dialog.m_verify.Scrub();
    job.SetVoice(voice);
    KeyDerivationDisplay derivation(progress, job.derivingKey());
    job.SetWaitHook([&derivation] { derivation.Wait(); });
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) sources.push_back(list.GetItemText(i, 0).str());
    // A refused file is told in its turn; it is neither processed nor prepared ahead.
    const std::vector<std::string> refused = PlanRun(sources, direction, format.format);
    std::vector<std::string> planned;
    for (int i = 0; i < count; ++i)
        if (refused[i].empty()) planned.push_back(sources[i]);
    job.Plan(planned);  // the small files are prepared ahead, unseen until their turn

    for (int i = 0; i < count; ++i) {
        CString source;
        if (!NextItem(progress, list, i, source, &job)) return;
        if (!refused[i].empty()) {
            MessageBoxA(nullptr, refused[i].c_str(), nullptr, MB_OK);
            AfterFile(i);
            continue;
        }
        job.Run(source.str());  // every failure has been shown to the user
        derivation.EndFile();
        // A signal ended the file in hand (its new output is gone): the program ends with it.
        EndByPendingInterrupt();
        AfterFile(i);
    }
    list.DeleteAllItems();
}

}  // namespace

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

    MessageBoxVoice voice;
    for (int i = 0; i < count; ++i) {
        CString path;
        if (!NextItem(progress, list, i, path)) return;
        {
            InterruptibleWork work;
            voice.SayWipe(path, FileCipher::WipeFile(path, passes), true);
        }
        EndByPendingInterrupt();
        AfterFile(i);
    }
    list.DeleteAllItems();
}

Format EncryptFormat() {
    const CString value = AfxGetApp()->GetProfileString(kSection, kFormat, "qvn");
    return value.str() == "age" ? Format::Age : Format::Qvn;
}

void SetEncryptFormat(Format format) {
    AfxGetApp()->WriteProfileString(kSection, kFormat, format == Format::Age ? "age" : "qvn");
}

void UpdateBatchCommand(CCmdUI* pCmdUI, CListCtrl& list) { pCmdUI->Enable(list.GetItemCount() > 0); }

void SetAgeWorkFactorForTesting(int workFactor) { AgeWorkFactorForTesting() = workFactor; }

void SetAfterFileHookForTesting(std::function<void(int)> hook) { AfterFileHook() = std::move(hook); }

}  // namespace qv
