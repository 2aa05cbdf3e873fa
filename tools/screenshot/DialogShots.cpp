// SPDX-License-Identifier: MIT
// Shots of the dialogs: each is opened as the program opens it (inside a running program) and
// grabbed from inside its own modal loop.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include <functional>

#include "commands/ProgressDlg.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/OrderDlg.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/WipeInfoDlg.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "tests/support/gui/GuiTestSupport.h"
#include "tools/screenshot/Shots.h"

namespace qvshot {
namespace {

QWidget* Item(CDialog& dialog, int id) {
    return qv::gui::WndPrivate::FindById(qv::gui::WndPrivate::Widget(&dialog), id);
}

// Runs the dialog modally; prepare sets it up once it shows, then it is grabbed and closed.
QImage GrabModal(CDialog& dialog, const std::function<void(CDialog&)>& prepare = {}) {
    QImage image;
    CDialog::SetShownHookForTesting([&](CDialog& shown) {
        if (prepare) prepare(shown);
        image = Grab(qv::gui::WndPrivate::Widget(&shown));
        shown.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    CDialog::SetShownHookForTesting(nullptr);
    return image;
}

const bool passwordDialog = Register("password-dialog", [] {
    qvtest::AppSession app;
    CPasswordDlg dialog(nullptr);
    dialog.m_passes = 3;
    dialog.m_wipe = TRUE;
    return GrabModal(dialog, [](CDialog& d) {
        // A password being typed: the fields show only bullets.
        qobject_cast<QLineEdit*>(Item(d, IDC_PASSWORD))->setText("correct horse");
        qobject_cast<QLineEdit*>(Item(d, IDC_VERIFY))->setText("correct hor");
        Item(d, IDC_VERIFY)->setFocus();
    });
});

// As Encrypt shows it while the age format is chosen.
const bool passwordDialogAge = Register("password-dialog-age", [] {
    qvtest::AppSession app;
    CPasswordDlg dialog(nullptr);
    dialog.m_maxBytes = 1024;
    dialog.m_warningId = IDS_AGE_WARNING;
    return GrabModal(dialog, [](CDialog& d) {
        qobject_cast<QLineEdit*>(Item(d, IDC_PASSWORD))->setText("correct horse battery staple");
        Item(d, IDC_VERIFY)->setFocus();
    });
});

const bool wipeInfoDialog = Register("wipe-info-dialog", [] {
    qvtest::AppSession app;
    CWipeInfoDlg dialog(nullptr);
    dialog.m_passes = 2;
    return GrabModal(dialog);
});

const bool aboutDialog = Register("about-dialog", [] {
    qvtest::AppSession app;
    CAboutDlg dialog;
    return GrabModal(dialog);
});

const bool orderDialog = Register("order-dialog", [] {
    qvtest::AppSession app;
    COrderDlg dialog(nullptr);
    return GrabModal(dialog);
});

// The second of three files in hand.
const bool progressDialog = Register("progress-dialog", [] {
    qvtest::AppSession app;
    CProgressDlg progress(0);
    progress.Create(nullptr);
    progress.SetRange(0, 3);
    progress.SetStep(1);
    const std::vector<std::string> files = ExampleFiles();
    progress.StepIt();
    progress.SetFileLabel(files[0].c_str());
    progress.StepIt();
    progress.SetFileLabel(files[1].c_str());
    return Grab(qv::gui::WndPrivate::Widget(&progress));
});

}  // namespace
}  // namespace qvshot
