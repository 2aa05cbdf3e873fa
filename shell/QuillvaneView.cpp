#include "shell/QuillvaneView.h"

#include <cstring>

#include "commands/BatchCommands.h"
#include "dialogs/OrderDlg.h"
#include "platform/base/MessageBox.h"
#include "resources/Resource.h"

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
END_MESSAGE_MAP()

CQuillvaneView::CQuillvaneView() = default;

CQuillvaneView::~CQuillvaneView() = default;

int CQuillvaneView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    lpCreateStruct->style |= LVS_REPORT | LVS_SINGLESEL | LVS_AUTOARRANGE;

    LVCOLUMN column;
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 337;
    column.pszText = "Selected Files";
    GetListCtrl().InsertColumn(0, &column);

    if (CListView::OnCreate(lpCreateStruct) == -1) return -1;
    return 0;
}

void CQuillvaneView::OnFileSelect() {
    FileSelector selector;
    selector.SelectInto(GetListCtrl());
}

void CQuillvaneView::OnFileDeselect() { GetListCtrl().DeleteAllItems(); }

void CQuillvaneView::OnUpdateFileDeselect(CCmdUI* pCmdUI) { pCmdUI->Enable(GetListCtrl().GetItemCount() > 0); }

void CQuillvaneView::OnFileEncrypt() { qv::EncryptListedFiles(GetListCtrl()); }
void CQuillvaneView::OnFileDecrypt() { qv::DecryptListedFiles(GetListCtrl()); }
void CQuillvaneView::OnFileWipe() { qv::WipeListedFiles(GetListCtrl()); }
void CQuillvaneView::OnUpdateFileEncrypt(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }
void CQuillvaneView::OnUpdateFileDecrypt(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }
void CQuillvaneView::OnUpdateFileWipe(CCmdUI* pCmdUI) { qv::UpdateBatchCommand(pCmdUI, GetListCtrl()); }

void CQuillvaneView::OnHelpOrder() {
    COrderDlg dialog(nullptr);
    dialog.DoModal();
}

// ---- FileSelector -----------------------------------------------------------------------------

FileSelector::FileSelector() : nameBuffer(new char[kNameBufferSize]()) {
    item.mask = LVIF_TEXT;
    item.iSubItem = 0;
}

FileSelector::~FileSelector() = default;

void FileSelector::SelectInto(CListCtrl& list) {
    std::strcpy(nameBuffer.get(), "*.qvn");

    CFileDialog dialog(TRUE, "*.*", nullptr,
                       OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "Quillvane Files (*.qvn)|*.qvn|All Files (*.*)|*.*||", nullptr);
    dialog.m_ofn.lpstrFile = nameBuffer.get();
    dialog.m_ofn.nMaxFile = kNameBufferSize;
    dialog.m_ofn.nFilterIndex = 1;

    if (dialog.DoModal() != IDOK) return;

    list.DeleteAllItems();
    position = dialog.GetStartPosition();
    while (position != nullptr) {
        path = dialog.GetNextPathName(position);
        item.pszText = path;
        item.iItem = nextIndex;
        list.InsertItem(&item);
        ++nextIndex;
    }
}
