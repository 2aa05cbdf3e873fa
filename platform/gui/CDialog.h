// SPDX-License-Identifier: MIT
// CDialog: a dialog built from a dialog template of the resources (size, caption, font and
// controls in template order, laid out in dialog units of the dialog font), run modally with
// DoModal or modelessly with Create.
//
// The keyboard interface: Enter raises the command of the focused push button, else of the
// default push button, else IDOK; Escape and the close box raise IDCANCEL. A command goes to
// the dialog's message map (ON_BN_CLICKED, ON_COMMAND); IDOK and IDCANCEL without an entry of
// the derived class reach OnOK and OnCancel.
//
//   class CMyDlg : public CDialog {
//   public:
//       CMyDlg() : CDialog(IDD_MY, nullptr) {}
//       CString m_name;
//   protected:
//       void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_NAME, m_name); }
//       DECLARE_MESSAGE_MAP()
//   };
#pragma once
#include <functional>

#include "platform/gui/CWnd.h"

class CDataExchange;

namespace qv::gui {
class DialogWindow;
class DialogEventsBridge;
}  // namespace qv::gui

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Shows the dialog and runs its modal loop; the owner (the parent, else the application's
    // main window) takes no input meanwhile. Returns the EndDialog result, or -1 when the
    // dialog could not be created.
    virtual int DoModal();
    // Creates the dialog modelessly (visible at once when the template says so). Not a Qt child
    // of its owner: disabling the owner must not disable the dialog.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Ends a modal dialog with nResult (DoModal returns it); hides a modeless one.
    void EndDialog(int nResult);

    // Runs the data exchange: towards the controls (FALSE) or from them with validation (TRUE).
    // FALSE when a validation refused a field (message shown, focus on the field).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    BOOL DestroyWindow() override;

    // The owner a window without parent gets: pParent's top-level window, else the main window.
    static CWnd* GetSafeOwner(CWnd* pParent);

    // Tests: called (once, from the event loop, after the dialog is shown) for each dialog that
    // opens while set. nullptr removes it. Process-wide: it watches every dialog, opened from
    // anywhere in the program (a test cannot hand it to dialogs that commands make themselves).
    using ShownHook = std::function<void(CDialog&)>;
    static void SetShownHookForTesting(ShownHook hook);

    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    // The base runs the data exchange towards the controls; TRUE lets the dialog put the focus
    // on the first tab stop (FALSE: the handler has placed it itself).
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    virtual void DoDataExchange(CDataExchange* pDX);
    // The close box: IDCANCEL, as Escape.
    void OnClose() override;

    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    friend class qv::gui::DialogEventsBridge;

    BOOL CreateWindowFromTemplate(CWnd* owner, bool modal);
    void Command(UINT id);
    void Shown();
    void ScrubEditTexts();
    qv::gui::DialogWindow* Window() const;

    UINT m_nIDTemplate;
    qv::gui::DialogWindow* m_window = nullptr;  // owned through CWnd while it exists
    qv::gui::DialogEventsBridge* m_events = nullptr;
    bool m_modal = false;
    bool m_focusFirstTabStop = true;
    int m_result = -1;
};
