// SPDX-License-Identifier: MIT
#include "shell/QuillvaneView.h"

#include <cstring>
#include <unistd.h>

#include "commands/BatchCommands.h"
#include "dialogs/OrderDlg.h"
#include "platform/base/MessageBox.h"
#include "platform/gui/DropFiles.h"
#include "resources/Resource.h"

namespace {

// Answers the open-file dialog, while it exists, with files that came from outside the
// program, so that they take the road of a Select Files.
class GivenFiles final : public qv::gui::FileChooser {
public:
    // Puts itself in as the file chooser and keeps the one it displaced. From here until
    // destruction, a file dialog that asks the chooser gets m_paths for an answer.
    explicit GivenFiles(std::vector<std::string> paths)
        : m_paths(std::move(paths)), m_previous(qv::gui::SetFileChooser(this)) {}
    // Puts the displaced chooser back. Objects of this class must therefore end in the reverse
    // order of their creation, as locals in nested blocks do.
    ~GivenFiles() override { qv::gui::SetFileChooser(m_previous); }
    // A copy would put the old chooser back a second time, possibly while another one is in place,
    // so copying is ruled out.
    GivenFiles(const GivenFiles&) = delete;
    GivenFiles& operator=(const GivenFiles&) = delete;

    bool Choose(const qv::gui::FileChooserRequest&, std::vector<std::string>& paths) override {
        // Copied, not moved, so a second request would get the same answer. An empty list is
        // reported as nothing chosen.
        paths = m_paths;
        return !paths.empty();
    }

private:
    std::vector<std::string> m_paths;
    qv::gui::FileChooser* m_previous;
};

// The lines of what was left out, at most a screenful, in one message.
void TellLeftOut(const std::vector<std::string>& leftOut) {
    if (leftOut.empty()) return;
    constexpr std::size_t kShown = 12;
    std::string text = "Some of the items given were left out of the list:\n";
    for (std::size_t i = 0; i < leftOut.size() && i < kShown; ++i) text += "\n" + leftOut[i];
    // With 15 lines, the loop shows 12 and this adds "... and 3 more"; with exactly 12 nothing is
    // added.
    if (leftOut.size() > kShown) text += "\n... and " + std::to_string(leftOut.size() - kShown) + " more";
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

IMPLEMENT_DYNCREATE(CQuillvaneView, CListView)

BEGIN_MESSAGE_MAP(CQuillvaneView, CListView)
    ON_COMMAND(ID_FILE_ENCRYPT, OnFileEncrypt)
    ON_COMMAND(ID_FILE_DECRYPT, OnFileDecrypt)
    ON_COMMAND(ID_FILE_SELECT, OnFileSelect)
    ON_COMMAND(ID_FILE_DESELECT, OnFileDeselect)
    ON_WM_CREATE()
    ON_UPDATE_COMMAND_UI(ID_FILE_DESELECT, OnUpdateFileDeselect)
    ON_UPDATE_COMMAND_UI(ID_FILE_DECRYPT, OnUpdateFileDecrypt)
    ON_UPDATE_COMMAND_UI(ID_FILE_ENCRYPT, OnUpdateFileEncrypt)
    ON_COMMAND(ID_FILE_WIPE, OnFileWipe)
    ON_UPDATE_COMMAND_UI(ID_FILE_WIPE, OnUpdateFileWipe)
    ON_COMMAND(ID_HELP_ORDER, OnHelpOrder)
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

CQuillvaneView::CQuillvaneView() = default;

CQuillvaneView::~CQuillvaneView() = default;

int CQuillvaneView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    lpCreateStruct->style |= LVS_REPORT | LVS_SINGLESEL | LVS_AUTOARRANGE;

    LVCOLUMN column;
    // The mask names the fields that are filled in below; the other fields are left unset and must
    // not be named in it.
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 337;
    column.pszText = "Selected Files";
    GetListCtrl().InsertColumn(0, &column);

    // Drops are accepted only once the base class has been created; -1 reports the failure to the
    // framework.
    if (CListView::OnCreate(lpCreateStruct) == -1) return -1;
    DragAcceptFiles();
    return 0;
}

void CQuillvaneView::ListFiles(const std::vector<std::string>& names, qv::FolderFilter filter,
                               std::vector<std::string> leftOut) {
    qv::GatheredFiles gathered = qv::GatherFiles(names, filter);
    // With nothing gathered the selector is not run at all, so the list keeps its present items
    // and only the message appears.
    if (!gathered.files.empty()) {
        // Must be alive while SelectInto runs. The end of this block puts the usual chooser back
        // before the message below is shown. The move empties only gathered.files;
        // gathered.leftOut is still read afterwards.
        GivenFiles given(std::move(gathered.files));
        FileSelector selector;
        selector.SelectInto(GetListCtrl());
    }
    // The caller's own lines stay in front, so they are the first to be shown when TellLeftOut
    // cuts the list.
    leftOut.insert(leftOut.end(), gathered.leftOut.begin(), gathered.leftOut.end());
    TellLeftOut(leftOut);
}

void CQuillvaneView::OnDropFiles(HDROP hDropInfo) {
    std::vector<std::string> names, leftOut;
    // The index 0xFFFFFFFF asks for the number of dropped items, not for a name.
    const UINT count = DragQueryFile(hDropInfo, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length asked for first leaves out the terminating zero, hence the + 1. The second
        // call returns the count without that zero, and resize cuts it off: "/tmp/a" needs a
        // buffer of 7 and ends as a string of 6.
        std::string path(DragQueryFile(hDropInfo, i, nullptr, 0) + 1, '\0');
        path.resize(DragQueryFile(hDropInfo, i, path.data(), static_cast<UINT>(path.size())));
        names.push_back(path);
    }
    if (const UINT remote = DragQueryNonLocalCount(hDropInfo))
        leftOut.push_back(std::to_string(remote) + (remote == 1 ? " item that is" : " items that are") +
                          " not on this computer");
    // Releases the drop's data, so every query on hDropInfo has to come before it; names and
    // leftOut hold their own copies.
    DragFinish(hDropInfo);
    ListFiles(names, qv::FolderFilter::AllFiles, std::move(leftOut));
}

void CQuillvaneView::OnFileSelect() {
    // A new selector for each command: SelectInto does not reset nextIndex, so a reused one would
    // start numbering after the rows of its last run.
    FileSelector selector;
    selector.SelectInto(GetListCtrl());
}

// Takes the rows out of the list only; the files themselves are not touched.
void CQuillvaneView::OnFileDeselect() { GetListCtrl().DeleteAllItems(); }

void CQuillvaneView::OnUpdateFileDeselect(CCmdUI* pCmdUI) { pCmdUI->Enable(GetListCtrl().GetItemCount() > 0); }

void CQuillvaneView::OnFileEncrypt() { qv::EncryptListedFiles(GetListCtrl()); }
void CQuillvaneView::OnFileDecrypt() { qv::DecryptListedFiles(GetListCtrl()); }
void CQuillvaneView::OnFileWipe() { qv::WipeListedFiles(GetListCtrl()); }
// The three batch commands ask the same function about the same list, so a change to its condition
// affects all three menu items.
void CQuillvaneView::OnUpdateFileEncrypt(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }
void CQuillvaneView::OnUpdateFileDecrypt(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }
void CQuillvaneView::OnUpdateFileWipe(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }

void CQuillvaneView::OnHelpOrder() {
    COrderDlg dialog(nullptr);
    dialog.DoModal();
}

// ---- FileSelector -----------------------------------------------------------------------------

FileSelector::FileSelector() : nameBuffer(new char[kNameBufferSize]()) {
    // Set once for all rows: SelectInto changes only the text and the row number of this item.
    item.mask = LVIF_TEXT;
    item.iSubItem = 0;
}

FileSelector::~FileSelector() = default;

void FileSelector::SelectInto(CListCtrl& list) {
    std::strcpy(nameBuffer.get(), "*.qvn");

    CFileDialog dialog(TRUE, "*.*", nullptr,
                       OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "Quillvane Files (*.qvn;*.age)|*.qvn;*.age|All Files (*.*)|*.*||", nullptr);
    // The dialog works in this buffer instead of one of its own. It belongs to the selector, so it
    // outlives the dialog, and its size limits how many names one selection can hold.
    dialog.m_ofn.lpstrFile = nameBuffer.get();
    dialog.m_ofn.nMaxFile = kNameBufferSize;
    // Filters count from 1, so the dialog opens on the Quillvane Files pair.
    dialog.m_ofn.nFilterIndex = 1;

    // Leaves before the list is cleared, so a cancelled dialog keeps the old selection.
    if (dialog.DoModal() != IDOK) return;

    list.DeleteAllItems();
    position = dialog.GetStartPosition();
    while (position != nullptr) {
        // Moves position on to the next name and sets it to null after the last one, which ends
        // the loop.
        path = dialog.GetNextPathName(position);
        item.pszText = path;
        item.iItem = nextIndex;
        list.InsertItem(&item);
        ++nextIndex;
    }
}
