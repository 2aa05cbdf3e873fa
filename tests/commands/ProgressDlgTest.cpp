// SPDX-License-Identifier: MIT
// The progress dialog: caption, percentages, cancel requests, the owner it disables, and what
// it shows while a key is derived.
#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include "commands/KeyDerivationDisplay.h"
#include "commands/ProgressDlg.h"
#include "platform/gui/DialogWidgets.h"
#include "resources/Resource.h"
#include "tests/support/gui/DialogTestSupport.h"

using namespace qvtest;

namespace {

// Checks the progress dialog by what a user would see: the label texts, the bar, which windows are
// enabled, and whether a cancel request reaches PollCancel. The tests create the dialog on the
// fixture's owner window, which it disables while it is open, and drive it through the same calls
// as a batch would: range, steps, file label, poll. Clicks are either made directly or queued with
// a timer, which needs the dialog to pump events. The last tests call the percentage functions
// without any window.
class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     300, 300, nullptr, 0));
    }
    QString Percent(CProgressDlg& d) { return Control<QLabel>(d, IDC_PROGRESS_PERCENT)->text(); }

    CWnd m_owner;
};

TEST_F(ProgressDialog, CaptionFromTheStringTable) {
    CProgressDlg standard(0);
    ASSERT_TRUE(standard.Create(&m_owner));
    EXPECT_EQ(WindowOf(standard)->windowTitle(), "Progress");
    // Any string id can serve as caption, and 0 selects the standard one. Both dialogs are open on
    // the same owner at this point.
    CProgressDlg other(IDS_DISK_UNAVAILABLE);
    ASSERT_TRUE(other.Create(&m_owner));
    EXPECT_EQ(WindowOf(other)->windowTitle(), "Unavailable");
}

TEST_F(ProgressDialog, PercentagesOfThreeAndFourSteps) {
    for (int n : {3, 4}) {
        CProgressDlg dialog(0);
        ASSERT_TRUE(dialog.Create(&m_owner));
        dialog.SetRange(0, n);
        dialog.SetStep(1);
        EXPECT_EQ(Percent(dialog), " 0 %");  // the template's text until the first step
        QStringList seen;
        for (int i = 0; i < n; ++i) {
            // StepIt returns the position before the step, so the first call gives 0.
            EXPECT_EQ(dialog.StepIt(), i);
            seen << Percent(dialog);
        }
        // Percentages are truncated, not rounded: two of three steps show 66%, not 67%.
        EXPECT_EQ(seen, n == 3 ? QStringList({"33%", "66%", "100%"})
                               : QStringList({"25%", "50%", "75%", "100%"}));
        EXPECT_EQ(Control<QProgressBar>(dialog, IDC_PROGRESS_BAR)->value(), n);
    }
}

TEST_F(ProgressDialog, SetPosAndOffsetPosWrapThePercentage) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    dialog.SetRange(0, 200);
    // 150 of 200 is 75%. The position stays at 150 for the smaller range set next.
    dialog.SetPos(150);
    EXPECT_EQ(Percent(dialog), "75%");
    dialog.SetRange(0, 100);
    // The return value is the previous position, 150, which the new range has cut to 100.
    EXPECT_EQ(dialog.SetPos(100), 100);  // clamped to the new range
    EXPECT_EQ(Percent(dialog), "100%");
    // Returns the old position, 100. The label is computed from the unclamped sum of 150, which
    // wraps to 50%.
    EXPECT_EQ(dialog.OffsetPos(50), 100);
    EXPECT_EQ(Percent(dialog), "50%");  // 150 of 0..100
    dialog.SetFileLabel("/tmp/a file.txt");
    EXPECT_EQ(Control<QLabel>(dialog, IDC_PROGRESS_FILE)->text(), "/tmp/a file.txt");
}

TEST_F(ProgressDialog, EveryPercentageShowsWhole) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    dialog.SetRange(0, 100);
    auto* label = dynamic_cast<qv::gui::StaticText*>(Control(dialog, IDC_PROGRESS_PERCENT));
    ASSERT_NE(label, nullptr);
    // One, two and three digits; 100 gives the widest text.
    for (int pos : {0, 5, 50, 99, 100}) {
        dialog.SetPos(pos);
        EXPECT_EQ(label->DisplayText(), label->text()) << "no ellipsis at " << pos;
        // Measured in the font the label really draws with, so a scaled font is covered too.
        EXPECT_LE(QFontMetricsF(label->DisplayFont()).horizontalAdvance(label->text()), label->contentsRect().width());
    }
}

TEST_F(ProgressDialog, ACancelRequestIsReportedOnce) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    Click(dialog, IDCANCEL);
    // Two clicks before a poll count as one request, and the poll that reports it also clears it.
    Click(dialog, IDCANCEL);
    EXPECT_TRUE(dialog.PollCancel());
    EXPECT_FALSE(dialog.PollCancel());
    // Escape and the close box ask too; IDOK does nothing; the dialog stays open throughout.
    Key(WindowOf(dialog), Qt::Key_Escape);
    EXPECT_TRUE(dialog.PollCancel());
    WindowOf(dialog)->close();
    EXPECT_TRUE(dialog.PollCancel());
    // In MFC the default OK handler ends a dialog; this one must neither close nor take it as a
    // cancel.
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(dialog.PollCancel());
    EXPECT_TRUE(WindowOf(dialog)->isVisible());
}

TEST_F(ProgressDialog, AClickQueuedBeforeAStepArrivesWithTheStep) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    dialog.SetRange(0, 3);
    dialog.SetStep(1);
    auto* cancel = Control<QAbstractButton>(dialog, IDCANCEL);
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });  // dispatched by the pump
    // The test runs no event loop of its own, so the queued click can only arrive through the
    // events that StepIt processes.
    dialog.StepIt();
    EXPECT_TRUE(dialog.PollCancel());
}

TEST_F(ProgressDialog, DisablesItsOwnerButNotItself) {
    {
        // The inner scope ends the dialog through its destructor, which must enable the owner
        // without a call to DestroyWindow.
        CProgressDlg dialog(0);
        ASSERT_TRUE(dialog.Create(&m_owner));
        EXPECT_FALSE(m_owner.IsWindowEnabled());
        EXPECT_TRUE(WindowOf(dialog)->isEnabled());
        EXPECT_TRUE(Control(dialog, IDCANCEL)->isEnabled());
    }
    EXPECT_TRUE(m_owner.IsWindowEnabled());
    // An owner that was disabled already stays disabled.
    m_owner.EnableWindow(FALSE);
    {
        // The dialog has to remember how it found the owner; enabling it regardless would fail the
        // check below.
        CProgressDlg dialog(0);
        ASSERT_TRUE(dialog.Create(&m_owner));
    }
    EXPECT_FALSE(m_owner.IsWindowEnabled());
}

TEST_F(ProgressDialog, DestroyWindowEnablesTheOwnerAndClosesTheWindow) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    QWidget* window = WindowOf(dialog);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialog.DestroyWindow());
    // Checked while the dialog object still exists, so it is DestroyWindow and not the destructor
    // that enabled the owner.
    EXPECT_TRUE(m_owner.IsWindowEnabled());
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(ProgressDialog, WhileAKeyIsDerivedItSaysSoAndCancelIsKeptForThePoll) {
    CProgressDlg dialog(0);
    ASSERT_TRUE(dialog.Create(&m_owner));
    auto label = [&] { return Control<QLabel>(dialog, IDC_PROGRESS_FILE)->text(); };
    // Declared before the display that watches it, so it outlives it. The flag changes after
    // construction, and Wait has to notice.
    std::atomic<bool> deriving{false};
    KeyDerivationDisplay display(dialog, deriving);
    dialog.SetFileLabel("/tmp/b.txt");
    display.Wait();  // a wait without a derivation (a .qvn file): the path stays
    EXPECT_EQ(label(), "/tmp/b.txt");
    deriving = true;
    auto* cancel = Control<QAbstractButton>(dialog, IDCANCEL);
    bool clicked = false;
    // The lambda refers to locals, so it must fire within this test; the Wait below pumps the
    // events that run it.
    QTimer::singleShot(0, cancel, [&] {
        cancel->click();
        clicked = true;
    });
    display.Wait();
    EXPECT_TRUE(clicked) << "the wait keeps the dialog answering";
    EXPECT_EQ(label(), "Deriving key for /tmp/b.txt...");
    // A second wait must not wrap the text again around the one already shown.
    display.Wait();
    EXPECT_EQ(label(), "Deriving key for /tmp/b.txt...");
    // Puts the plain path back, yet leaves the cancel request from the wait in place for the poll.
    display.EndFile();
    EXPECT_EQ(label(), "/tmp/b.txt");
    EXPECT_TRUE(dialog.PollCancel()) << "the request waits for the poll before the next file";
    EXPECT_TRUE(WindowOf(dialog)->isVisible());
}

// The percentage label's rule.
TEST(ProgressPercent, StepsOfThreeAndFour) {
    EXPECT_EQ(ProgressPercentText(0, 0, 3), "0%");
    EXPECT_EQ(ProgressPercentText(1, 0, 3), "33%");
    EXPECT_EQ(ProgressPercentText(2, 0, 3), "66%");
    EXPECT_EQ(ProgressPercentText(3, 0, 3), "100%");
    EXPECT_EQ(ProgressPercentText(1, 0, 4), "25%");
    EXPECT_EQ(ProgressPercentText(2, 0, 4), "50%");
    EXPECT_EQ(ProgressPercentText(3, 0, 4), "75%");
    EXPECT_EQ(ProgressPercentText(4, 0, 4), "100%");
}

TEST(ProgressPercent, WrapsPastTheUpperBoundButKeepsExactlyHundred) {
    EXPECT_EQ(ProgressPercent(100, 0, 100), 100);
    // The position may lie past the upper bound: 150% becomes the remainder, 50, and 200% becomes
    // 0. Only exactly 100 is kept, so that a finished batch does not show 0.
    EXPECT_EQ(ProgressPercent(150, 0, 100), 50);
    EXPECT_EQ(ProgressPercent(200, 0, 100), 0);
    EXPECT_EQ(ProgressPercent(199, 0, 100), 99);
    EXPECT_EQ(ProgressPercent(-50, 0, 100), -50);  // truncating division and remainder
    // -150 % 100 is -50 in C++, as the remainder takes the sign of the dividend.
    EXPECT_EQ(ProgressPercent(-150, 0, 100), -50);
    // The lower bound is subtracted first: (15 - 10) * 100 / (20 - 10) = 50.
    EXPECT_EQ(ProgressPercent(15, 10, 20), 50);
}

}  // namespace
