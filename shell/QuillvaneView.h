// SPDX-License-Identifier: MIT
// The file list: the view of the main window. It lists every chosen file by its full path and
// is the first receiver of the menu and toolbar commands.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/CFileDialog.h"
#include "platform/gui/CListView.h"
#include "shell/FileGathering.h"

class CQuillvaneView : public CListView {
    DECLARE_DYNCREATE(CQuillvaneView)
public:
    ~CQuillvaneView() override;

    // Files from outside the program (the command line, a drop) go into the list as if they
    // had been chosen with Select Files: they replace its items, the same name limit holds,
    // and the first one's folder becomes the current folder. Relative names are taken from
    // the current folder; names need not exist (such a file fails when a command runs). A
    // folder stands for the files found in it that filter takes (shell/FileGathering.h). What
    // was left out (with leftOut, lines of the caller's own) is told in one message.
    void ListFiles(const std::vector<std::string>& names, qv::FolderFilter filter = qv::FolderFilter::AllFiles,
                   std::vector<std::string> leftOut = {});

protected:
    CQuillvaneView();

    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    // Files and folders dropped from a file manager: listed with ListFiles; items that are not
    // on this computer are left out, with a word in its message.
    void OnDropFiles(HDROP hDropInfo) override;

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
