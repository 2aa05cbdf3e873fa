// The file list: the view of the main window. It lists every chosen file by its full path and
// is the first receiver of the menu and toolbar commands.
#pragma once
#include <memory>

#include "platform/base/CString.h"
#include "platform/gui/FileDialog.h"
#include "platform/gui/ListView.h"

class CQuillvaneView : public CListView {
    DECLARE_DYNCREATE(CQuillvaneView)
public:
    ~CQuillvaneView() override;

protected:
    CQuillvaneView();

    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;

    // Command handlers.
    void OnFileSelect();
    void OnFileDeselect();
    void OnUpdateFileDeselect(CCmdUI* pCmdUI);
    // The batch commands over every listed file (commands/BatchCommands.h) and Order.
    void OnFileEncrypt();
    void OnFileDecrypt();
    void OnFileWipe();
    void OnUpdateFileEncrypt(CCmdUI* pCmdUI);
    void OnUpdateFileDecrypt(CCmdUI* pCmdUI);
    void OnUpdateFileWipe(CCmdUI* pCmdUI);
    void OnHelpOrder();

    DECLARE_MESSAGE_MAP()
};

// One Select Files: shows the open-file dialog and puts the chosen files into the list,
// replacing what it held.
class FileSelector {
public:
    static constexpr DWORD kNameBufferSize = 3000;

    FileSelector();
    virtual ~FileSelector();
    FileSelector(const FileSelector&) = delete;
    FileSelector& operator=(const FileSelector&) = delete;

    void SelectInto(CListCtrl& list);

private:
    int nextIndex = 0;
    LVITEM item;
    std::unique_ptr<char[]> nameBuffer;
    CString path;
    POSITION position = nullptr;
};
