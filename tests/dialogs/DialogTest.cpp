// SPDX-License-Identifier: MIT
// The password, Wipe Info, About and Order dialogs, driven by control id on the offscreen
// platform; message boxes are answered by the scripted prompter.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

#include "dialogs/AboutDlg.h"
#include "dialogs/OrderDlg.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/WipeInfoDlg.h"
#include "platform/base/SystemInfo.h"
#include "platform/gui/DialogWidgets.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "tests/support/gui/DialogTestSupport.h"

using namespace qvtest;

namespace {

// The modal tests set public members on a dialog, let RunModal open it and run a lambda that
// types, clicks and reads controls, then examine the result and the members. Where a refusal is
// expected, a ScriptedPrompter is created before the dialog; its shown list then holds the
// message, and the result is kLeftOpen because nothing closed the window. Some layout tests build
// windows straight from the resource templates instead. The tests with invented machine figures
// swap the source that CAboutDlg reads and clear it again at the end.
const char* const kMismatch = "Passwords do not match, please enter them again.";
const char* const kTooShort = "Please enter a password with five or more characters";

// Reads a control as an edit field first and as a label second. An id that is neither gives an
// empty string, so a comparison with "" alone does not prove that the control exists.
QString Text(CDialog& d, int id) {
    if (auto* e = Control<QLineEdit>(d, id)) return e->text();
    if (auto* l = Control<QLabel>(d, id)) return l->text();
    return QString();
}

// ---- password dialog ----

struct PasswordCase {
    // Both entries are UTF-8, converted with fromUtf8 before they are typed. The minimum of five
    // counts these bytes, not letters.
    const char* password;
    const char* verify;
    const char* message;  // nullptr: the dialog closes with IDOK
};

// Walks a table of entry pairs through the OK button. "abc" against "abd" breaks both rules and
// pins down their order: the comparison comes before the length check. The comparison is exact, so
// a difference in case or a trailing space is a mismatch.
TEST(PasswordDialog, ChecksTheEntriesMismatchFirst) {
    const PasswordCase cases[] = {
        {"", "", kTooShort},
        {"abcd", "abcd", kTooShort},
        {"abcde", "abcde", nullptr},
        {"abcde", "ABCDE", kMismatch},
        {"abcde", "abcde ", kMismatch},
        {"abc", "abd", kMismatch},  // both wrong: only the mismatch is reported
        {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6\xC3\xBC", nullptr},  // 3 letters, 6 bytes
    };
    for (const PasswordCase& c : cases) {
        // A new prompter and dialog for each case, so that shown counts the messages of this case
        // alone.
        ScriptedPrompter prompter;
        CPasswordDlg dialog(nullptr);
        const int result = RunModal(dialog, [&](CDialog& d) {
            Type(d, IDC_PASSWORD, QString::fromUtf8(c.password));
            Type(d, IDC_VERIFY, QString::fromUtf8(c.verify));
            Click(d, IDC_PASSWORD_OK);
            if (c.message) {  // a refusal leaves the fields as they were
                EXPECT_EQ(Text(d, IDC_PASSWORD), QString::fromUtf8(c.password));
                EXPECT_EQ(Text(d, IDC_VERIFY), QString::fromUtf8(c.verify));
            }
        });
        SCOPED_TRACE(std::string(c.password) + " / " + c.verify);
        if (c.message) {
            EXPECT_EQ(result, kLeftOpen);
            // Must be an ASSERT: with an empty list the accesses to shown[0] below would be out of
            // range.
            ASSERT_EQ(prompter.shown.size(), 1u);
            EXPECT_EQ(prompter.shown[0].text, c.message);
            EXPECT_EQ(prompter.shown[0].caption, "Quillvane");
            EXPECT_EQ(prompter.shown[0].style, MB_OK);
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(prompter.shown.empty());
            EXPECT_EQ(dialog.m_password.str(), c.password);
        }
    }
}

// Members go in before the dialog opens and come back after IDOK. The passes start at 3 and one
// step up makes 4; the click turns the clear check box on, so m_wipe goes from 0 to 1.
TEST(PasswordDialog, ReturnsTheSettingsAfterOk) {
    CPasswordDlg dialog(nullptr);
    dialog.m_passes = 3;
    dialog.m_wipe = 0;
    const int result = RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(Text(d, IDC_PASSES), "3");
        EXPECT_FALSE(Control<QCheckBox>(d, IDC_WIPE_SOURCE)->isChecked());
        Type(d, IDC_PASSWORD, "secret");
        Type(d, IDC_VERIFY, "secret");
        Arrow(d, IDC_PASSES_SPIN, true);
        Click(d, IDC_WIPE_SOURCE);
        Click(d, IDC_PASSWORD_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_password.str(), "secret");
    EXPECT_EQ(dialog.m_passes, 4);
    EXPECT_EQ(dialog.m_wipe, 1);
}

// Enter must not bypass the checks of the OK button. The two halves use different fields and both
// key codes: Key_Return from the verify field with a mismatch in the last letter's case, then
// Key_Enter, the keypad key, from the password field with a valid pair.
TEST(PasswordDialog, EnterInAPasswordFieldRunsTheSameChecks) {
    {
        ScriptedPrompter prompter;
        CPasswordDlg dialog(nullptr);
        const int result = RunModal(dialog, [&](CDialog& d) {
            Type(d, IDC_PASSWORD, "abcdef");
            Type(d, IDC_VERIFY, "abcdeF");
            Key(Control(d, IDC_VERIFY), Qt::Key_Return);
        });
        EXPECT_EQ(result, kLeftOpen);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, kMismatch);
    }
    {
        CPasswordDlg dialog(nullptr);
        const int result = RunModal(dialog, [&](CDialog& d) {
            Type(d, IDC_PASSWORD, "abcdef");
            Type(d, IDC_VERIFY, "abcdef");
            Key(Control(d, IDC_PASSWORD), Qt::Key_Enter);
        });
        EXPECT_EQ(result, IDOK);
    }
}

TEST(PasswordDialog, OpensWithTheFocusInThePasswordField) {
    CPasswordDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(WindowOf(d)->focusWidget(), Control(d, IDC_PASSWORD));
        Click(d, IDCANCEL);
    });
}

// Both fields are filled with a matching, long enough password first, so IDCANCEL comes from the
// way of closing and not from entries that OK would have refused.
TEST(PasswordDialog, CancelEscapeAndCloseBoxGiveCancel) {
    const std::function<void(CDialog&)> ways[] = {
        [](CDialog& d) { Click(d, IDCANCEL); },
        [](CDialog& d) { Key(Control(d, IDC_PASSWORD), Qt::Key_Escape); },
        [](CDialog& d) { WindowOf(d)->close(); },
    };
    for (const auto& way : ways) {
        CPasswordDlg dialog(nullptr);
        EXPECT_EQ(RunModal(dialog, [&](CDialog& d) {
                      Type(d, IDC_PASSWORD, "abcdef");
                      Type(d, IDC_VERIFY, "abcdef");
                      way(d);
                  }),
                  IDCANCEL);
    }
}

// Typing stops at the byte limit, whatever the number of letters. For the plain letters size()
// equals the byte count; for the two-byte ones the text is converted first, since 28 letters make
// 56 bytes.
TEST(PasswordDialog, FieldsTakeAtMost56BytesOfUtf8) {
    CPasswordDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
        Type(d, IDC_PASSWORD, QString(57, QLatin1Char('a')));
        EXPECT_EQ(Text(d, IDC_PASSWORD).size(), 56);
        // Two bytes each: 28 fit, the 29th does not.
        Type(d, IDC_VERIFY, QString(29, QChar(0xE4)));
        EXPECT_EQ(Text(d, IDC_VERIFY).toUtf8().size(), 56);
        Click(d, IDCANCEL);
    });
}

// The limit is checked a second time on OK, because setText gets past the one applied to typing.
// With 57 characters in both fields the pair matches, so the refusal comes from the length; the
// message has to name the limit, and the focus returns to the password field.
TEST(PasswordDialog, TextSetLongerThanTheLimitIsRefused) {
    ScriptedPrompter prompter;
    CPasswordDlg dialog(nullptr);
    const int result = RunModal(dialog, [&](CDialog& d) {
        const QString long57(57, QLatin1Char('x'));
        Control<QLineEdit>(d, IDC_PASSWORD)->setText(long57);  // the program's text is not cut
        Control<QLineEdit>(d, IDC_VERIFY)->setText(long57);
        Click(d, IDC_PASSWORD_OK);
        EXPECT_EQ(WindowOf(d)->focusWidget(), Control(d, IDC_PASSWORD));
    });
    EXPECT_EQ(result, kLeftOpen);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_NE(prompter.shown[0].text.find("56"), std::string::npos) << prompter.shown[0].text;
}

// The command that opens the dialog can change both byte limits and the warning. The test first
// takes the warning text from the template, which is what a warningId of 0 must leave in place;
// another id must replace it with that resource string.
TEST(PasswordDialog, LimitsAndWarningAsTheCommandSetsThem) {
    QString thirtyTwoBit;
    for (const auto& control : qv::res::FindDialogTemplate(IDD_PASSWORD)->controls)
        if (control.id == IDC_PASSWORD_WARNING) thirtyTwoBit = QString::fromUtf8(control.text);
    ASSERT_TRUE(thirtyTwoBit.contains("32 bit key"));
    struct Case {
        // Limits in bytes, both inclusive: the cases accept one byte with a minimum of 1 and 1024
        // bytes with a maximum of 1024.
        int minBytes, maxBytes;
        UINT warningId;
        const char* password;  // entered twice
        const char* message;   // nullptr: the dialog closes with IDOK
    };
    // The table below keeps a pointer into this string, so it has to outlive the loop and stay
    // unchanged.
    const std::string max1024(1024, 'k');
    const Case cases[] = {
        {5, 56, 0, "abcd", kTooShort},
        {1, 1024, 0, "", "Please enter a password"},
        {1, 1024, 0, "a", nullptr},
        {1, 1024, IDS_AGE_WARNING, max1024.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxBytes) + " " + c.password);
        ScriptedPrompter prompter;
        CPasswordDlg dialog(nullptr);
        dialog.m_minBytes = c.minBytes;
        dialog.m_maxBytes = c.maxBytes;
        dialog.m_warningId = c.warningId;
        const int result = RunModal(dialog, [&](CDialog& d) {
            const QString warning = Text(d, IDC_PASSWORD_WARNING);
            EXPECT_EQ(warning, c.warningId ? QString::fromUtf8(qv::res::LoadResourceString(c.warningId))
                                           : thirtyTwoBit);
            // The field takes as many bytes as the limit, not one more.
            Type(d, IDC_PASSWORD, QString(c.maxBytes + 1, QChar(0xE4)));
            // The typed letter takes two bytes, so the field fills to the largest even count
            // within the limit: 28 letters for 56 bytes, 512 for 1024. An odd limit of 57 would
            // also give 56.
            EXPECT_EQ(Text(d, IDC_PASSWORD).toUtf8().size(), c.maxBytes - c.maxBytes % 2);
            // Empties the field after the limit trial; otherwise the letters already in it would
            // become part of the password or leave no room for it.
            Control<QLineEdit>(d, IDC_PASSWORD)->clear();
            Type(d, IDC_PASSWORD, QString::fromUtf8(c.password));
            Type(d, IDC_VERIFY, QString::fromUtf8(c.password));
            Click(d, IDC_PASSWORD_OK);
        });
        if (c.message) {
            EXPECT_EQ(result, kLeftOpen);
            ASSERT_EQ(prompter.shown.size(), 1u);
            EXPECT_EQ(prompter.shown[0].text, c.message);
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(prompter.shown.empty());
            EXPECT_EQ(dialog.m_password.str(), c.password);  // the bytes as typed
        }
    }
}

// Guards the wording of the string by its key phrases, so it may be rephrased around them. It must
// not mention "32 bit", which belongs to the template's own warning.
TEST(PasswordDialog, TheAgeWarningSaysWhatTheFormatGives) {
    const std::string text = qv::res::LoadResourceString(IDS_AGE_WARNING);
    for (const char* part : {"whole passphrase", "is the key", "any age tool", "cannot be recovered"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find("32 bit"), std::string::npos);
}

// The number of passes is checked even while the wipe box is clear. The values cover both sides of
// the range, a negative number, text, an empty field, and "3x", which a parser that stops at the
// first bad character would take as 3.
TEST(PasswordDialog, PassesOutsideOneToFifteenAreRefusedEvenWithoutWipe) {
    const char* const values[] = {"0", "16", "abc", "", "-1", "3x"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ScriptedPrompter prompter;
        CPasswordDlg dialog(nullptr);
        const int result = RunModal(dialog, [&](CDialog& d) {
            EXPECT_FALSE(Control<QCheckBox>(d, IDC_WIPE_SOURCE)->isChecked());
            Type(d, IDC_PASSWORD, "abcdef");
            Type(d, IDC_VERIFY, "abcdef");
            auto* passes = Control<QLineEdit>(d, IDC_PASSES);
            // The field does not open empty, so it is cleared before typing. For the "" case this
            // clearing is what makes the entry empty.
            passes->clear();
            Type(d, IDC_PASSES, value);
            Click(d, IDC_PASSWORD_OK);
            EXPECT_EQ(WindowOf(d)->focusWidget(), passes);
        });
        EXPECT_EQ(result, kLeftOpen);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_FALSE(prompter.shown[0].text.empty());
    }
}

// A stored 20 is shown as it is, not clamped, and OK refuses it with one message. After the
// correction to 15 the second OK succeeds without the passwords being typed again, so the refusal
// must leave them in place.
TEST(PasswordDialog, StoredPassesOutOfRangeIsShownAndMustBeCorrected) {
    ScriptedPrompter prompter;
    CPasswordDlg dialog(nullptr);
    dialog.m_passes = 20;
    const int result = RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(Text(d, IDC_PASSES), "20");
        Type(d, IDC_PASSWORD, "abcdef");
        Type(d, IDC_VERIFY, "abcdef");
        Click(d, IDC_PASSWORD_OK);
        // Checked between the two clicks, to tie the message to the first OK and show that the
        // dialog was still open then.
        EXPECT_EQ(prompter.shown.size(), 1u);
        Control<QLineEdit>(d, IDC_PASSES)->setText("15");
        Click(d, IDC_PASSWORD_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_passes, 15);
}

// Here the range is a ring: up from 15 gives 1 and down from 1 gives 15, by the arrow buttons and
// by the keys alike. The Wipe Info dialog differs and stops at its ends.
TEST(PasswordDialog, UpDownWrapsAtBothEnds) {
    CPasswordDlg dialog(nullptr);
    dialog.m_passes = 15;
    RunModal(dialog, [&](CDialog& d) {
        Arrow(d, IDC_PASSES_SPIN, true);
        EXPECT_EQ(Text(d, IDC_PASSES), "1");
        Arrow(d, IDC_PASSES_SPIN, false);
        EXPECT_EQ(Text(d, IDC_PASSES), "15");
        // The arrow keys in the field do the same.
        Key(Control(d, IDC_PASSES), Qt::Key_Up);
        EXPECT_EQ(Text(d, IDC_PASSES), "1");
        Key(Control(d, IDC_PASSES), Qt::Key_Down);
        EXPECT_EQ(Text(d, IDC_PASSES), "15");
        Click(d, IDCANCEL);
    });
}

// ---- Wipe Info dialog ----

TEST(WipeInfoDialog, YesReturnsThePassesAndEnterIsYes) {
    {
        // With m_passes left at its default the field shows 1; one step up has to come back as 2.
        CWipeInfoDlg dialog(nullptr);
        EXPECT_EQ(RunModal(dialog, [&](CDialog& d) {
                      EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "1");
                      Arrow(d, IDC_WIPE_PASSES_SPIN, true);
                      Click(d, IDC_WIPE_YES);
                  }),
                  IDOK);
        EXPECT_EQ(dialog.m_passes, 2);
    }
    {
        CWipeInfoDlg dialog(nullptr);
        // Yes is the first tab stop: it has the focus, and Enter answers Yes.
        EXPECT_EQ(RunModal(dialog, [&](CDialog& d) {
                      EXPECT_EQ(WindowOf(d)->focusWidget(), Control(d, IDC_WIPE_YES));
                      Key(WindowOf(d)->focusWidget(), Qt::Key_Return);
                  }),
                  IDOK);
    }
}

// The lambdas are passed to RunModal directly, as no entries are needed first. Escape goes to the
// window itself here, not to a field. The passes are set to 4, a valid number, so a refusal of the
// count plays no part.
TEST(WipeInfoDialog, NoEscapeAndCloseBoxGiveCancel) {
    const std::function<void(CDialog&)> ways[] = {
        [](CDialog& d) { Click(d, IDCANCEL); },
        [](CDialog& d) { Key(WindowOf(d), Qt::Key_Escape); },
        [](CDialog& d) { WindowOf(d)->close(); },
    };
    for (const auto& way : ways) {
        CWipeInfoDlg dialog(nullptr);
        dialog.m_passes = 4;
        EXPECT_EQ(RunModal(dialog, way), IDCANCEL);
    }
}

// Starts at the upper end, where a step up must change nothing. The field is not open to typing:
// the "9" leaves the 1 standing, and Yes returns that 1.
TEST(WipeInfoDialog, UpDownStopsAtFifteenAndOneAndTypingDoesNothing) {
    CWipeInfoDlg dialog(nullptr);
    dialog.m_passes = 15;
    RunModal(dialog, [&](CDialog& d) {
        Arrow(d, IDC_WIPE_PASSES_SPIN, true);
        EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "15");
        // Fourteen steps lead from 15 exactly to 1. The arrow click after them is the one that
        // would show a wrap.
        for (int i = 0; i < 14; ++i) Key(Control(d, IDC_WIPE_PASSES), Qt::Key_Down);
        EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "1");
        Arrow(d, IDC_WIPE_PASSES_SPIN, false);
        EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "1");
        Type(d, IDC_WIPE_PASSES, "9");
        EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "1");
        Click(d, IDC_WIPE_YES);
    });
    EXPECT_EQ(dialog.m_passes, 1);
}

// A stored 0 is displayed unchanged and Yes is refused with one message. The focus moves to the
// passes field, and the dialog stays open.
TEST(WipeInfoDialog, StoredPassesOutOfRangeRefusesYes) {
    ScriptedPrompter prompter;
    CWipeInfoDlg dialog(nullptr);
    dialog.m_passes = 0;
    const int result = RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(Text(d, IDC_WIPE_PASSES), "0");
        Click(d, IDC_WIPE_YES);
        EXPECT_EQ(WindowOf(d)->focusWidget(), Control(d, IDC_WIPE_PASSES));
    });
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_EQ(prompter.shown.size(), 1u);
}

// ---- About and Order ----

TEST(AboutDialog, ShowsTheMachineFigures) {
    CAboutDlg dialog;
    RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(Text(d, IDC_PHYSICAL_MEMORY).toStdString(),
                  std::to_string(qv::TotalPhysicalMemory() / 1024) + " KB");
        // Asks the system again instead of comparing the number of free KB, which other programs
        // can change between the two queries. The text after the number, with the mount point, is
        // compared.
        qv::FreeSpaceInfo info;
        ASSERT_TRUE(qv::FreeSpaceOfCurrentDirectory(info));
        const std::string disk = Text(d, IDC_DISK_SPACE).toStdString();
        EXPECT_NE(disk.find(" KB Free on " + info.mountPoint), std::string::npos) << disk;
        Click(d, IDOK);
    });
}

// Replaces the machine's figures to test the arithmetic and the failure text. MemoryText and
// DiskText are static and can be read without a dialog; the last source is also checked through
// the open dialog.
TEST(AboutDialog, FiguresFromTheSource) {
    struct Fake {
        // 16 << 20 is 16777216 bytes, which divided by 1024 gives the expected 16384 KB.
        static std::uint64_t Memory() { return std::uint64_t{16} << 20; }
        static bool Big(qv::FreeSpaceInfo& i) {
            // 5 << 30 bytes are 5242880 KB. The extra 1023 bytes are one short of another KB and
            // must be dropped, not rounded up; Tiny has the same remainder alone and gives 0 KB.
            i.bytesAvailable = (std::uint64_t{5} << 30) + 1023;  // 5 GiB and a bit
            i.mountPoint = "/data";
            return true;
        }
        static bool Tiny(qv::FreeSpaceInfo& i) {
            i.bytesAvailable = 1023;
            i.mountPoint = "/";
            return true;
        }
        // Leaves the info untouched and reports failure, for which the dialog must show
        // "Unavailable" while the memory figure still appears.
        static bool Fails(qv::FreeSpaceInfo&) { return false; }
    };
    const qv::SystemInfoSource big{&Fake::Memory, &Fake::Big};
    const qv::SystemInfoSource tiny{&Fake::Memory, &Fake::Tiny};
    const qv::SystemInfoSource fails{&Fake::Memory, &Fake::Fails};
    qv::SetSystemInfoSourceForTesting(&big);
    EXPECT_EQ(CAboutDlg::MemoryText(), "16384 KB");
    EXPECT_EQ(CAboutDlg::DiskText(), "5242880 KB Free on /data");
    qv::SetSystemInfoSourceForTesting(&tiny);
    EXPECT_EQ(CAboutDlg::DiskText(), "0 KB Free on /");
    qv::SetSystemInfoSourceForTesting(&fails);
    CAboutDlg dialog;
    RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(Text(d, IDC_DISK_SPACE), "Unavailable");
        EXPECT_EQ(Text(d, IDC_PHYSICAL_MEMORY), "16384 KB");
        Click(d, IDOK);
    });
    // Without this reset, later tests in the same process could still read the fake figures.
    qv::SetSystemInfoSourceForTesting(nullptr);
}

// The keys go to the window, not to a button, so the default handling of the dialog answers them.
// Enter must give IDOK and Escape IDCANCEL in both dialogs.
TEST(AboutAndOrder, EnterAndEscapeClose) {
    for (bool enter : {true, false}) {
        CAboutDlg about;
        EXPECT_EQ(RunModal(about, [&](CDialog& d) {
                      Key(WindowOf(d), enter ? Qt::Key_Return : Qt::Key_Escape);
                  }),
                  enter ? IDOK : IDCANCEL);
        COrderDlg order(nullptr);
        EXPECT_EQ(RunModal(order, [&](CDialog& d) {
                      Key(WindowOf(d), enter ? Qt::Key_Return : Qt::Key_Escape);
                  }),
                  enter ? IDOK : IDCANCEL);
    }
}

// ---- layout ----

TEST(DialogLayout, TabVisitsTheTabStopsInTemplateOrder) {
    CPasswordDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
        // The OK button and the up-down are not stops: from the passes field Tab goes straight to
        // Cancel. A new control with a tab stop in the template has to be entered here at its
        // place.
        const int order[] = {IDC_PASSWORD, IDC_VERIFY, IDC_WIPE_SOURCE, IDC_PASSES, IDCANCEL, IDC_PASSWORD};
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            ASSERT_EQ(WindowOf(d)->focusWidget(), Control(d, order[i])) << "step " << i;
            Key(WindowOf(d)->focusWidget(), Qt::Key_Tab);
        }
        Click(d, IDCANCEL);
    });
}

// Dialog units scale with the font: a horizontal unit is a quarter of baseX, a vertical one an
// eighth of baseY. The expected values multiply before the integer division, and the order
// matters: with a baseX of 6, 137 units give 822 / 4 = 205 pixels, while 6 / 4 first would give
// 137.
TEST(DialogLayout, ControlsSitWhereTheTemplateSaysInDialogUnits) {
    const qv::gui::DialogUnits du = qv::gui::DialogUnitsOf(qv::gui::DialogFont(8));
    EXPECT_GT(du.baseX, 0);
    CPasswordDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
        QWidget* w = WindowOf(d);
        // Without a usable font the base units mean little, so this names the cause before the
        // sizes below fail.
        EXPECT_TRUE(QFontMetrics(w->font()).inFont(QLatin1Char('A')))
            << "no font: " << QFontInfo(w->font()).family().toStdString();
        EXPECT_EQ(w->width(), 137 * du.baseX / 4);
        EXPECT_EQ(w->height(), 190 * du.baseY / 8);
        EXPECT_EQ(w->windowTitle(), "Enter Password Please");
        EXPECT_EQ(Control(d, IDC_PASSWORD)->geometry(),
                  QRect(7 * du.baseX / 4, 15 * du.baseY / 8, 123 * du.baseX / 4, 12 * du.baseY / 8));
        // The up-down control sits at its buddy's right edge, the buddy gives up the room.
        const QRect buddy = Control(d, IDC_PASSES)->geometry();
        const QRect spin = Control(d, IDC_PASSES_SPIN)->geometry();
        // QRect::right() is the last column inside the rectangle, so plus one means that the two
        // touch without a gap or an overlap.
        EXPECT_EQ(spin.left(), buddy.right() + 1);
        // The pair together ends 123 units from the left. With a baseX of 6 that is 184 pixels,
        // and the last column inside is 183.
        EXPECT_EQ(spin.right(), (92 + 31) * du.baseX / 4 - 1);
        EXPECT_EQ(spin.top(), buddy.top());
        EXPECT_EQ(Control<QLineEdit>(d, IDC_PASSWORD)->echoMode(), QLineEdit::Password);
        Click(d, IDCANCEL);
    });
}

// Goes through all templates, so a new or changed one is tested without an entry here. Windows are
// built without their dialog classes, which means that the texts examined are those of the
// templates, before a dialog fills in its own.
TEST(DialogLayout, EveryTemplateKeepsItsSizeAndEveryTextShowsWhole) {
    const qv::gui::DialogUnits du = qv::gui::DialogUnitsOf(qv::gui::DialogFont(8));
    for (const qv::res::DialogTemplate& t : qv::res::AllDialogTemplates()) {
        SCOPED_TRACE(t.id);
        qv::gui::DialogWindow window(nullptr, nullptr);
        qv::gui::BuildDialog(&window, t);
        EXPECT_EQ(window.size(), QSize(du.X(t.cx), du.Y(t.cy)));
        for (QLabel* l : window.findChildren<QLabel*>()) {
            // Plain labels and empty ones are skipped, as there is no text of theirs to be cut.
            auto* label = dynamic_cast<qv::gui::StaticText*>(l);
            if (!label || label->text().isEmpty()) continue;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_LT(label->geometry().bottom(), window.height());
            if (label->SingleLine()) {
                QString whole = label->text();
                while (whole.endsWith(QLatin1Char(' '))) whole.chop(1);
                // The displayed text must equal the full one apart from spaces at its end, which
                // were chopped above. A shortened text or a substitute font would show that the
                // label is too narrow.
                EXPECT_EQ(label->DisplayText(), whole);
                EXPECT_EQ(label->DisplayFont(), label->font());
            } else {
                // A wrapped text needs a height that depends on its width, so it is asked for at
                // the label's real width. The font may be smaller than the 8 points of the dialog,
                // but not below 7.
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
                EXPECT_GE(label->font().pointSizeF(), 7.0);
            }
        }
    }
}

// Runs the same checks with a short mount point and a long one. The figure has to keep its full
// text, the font and the height of its label even when the display is cut.
TEST(AboutDialog, AFreeSpaceLineTooLongIsCutAtItsEndInItsLabelsFont) {
    struct Fake {
        static std::uint64_t Memory() { return std::uint64_t{64} << 30; }
        static bool Home(qv::FreeSpaceInfo& i) {
            i.bytesAvailable = std::uint64_t{20} << 30;
            i.mountPoint = "/home";
            return true;
        }
        static bool Long(qv::FreeSpaceInfo& i) {
            i.bytesAvailable = std::uint64_t{900} << 30;
            i.mountPoint = "/media/someone/Backup of the old laptop";
            return true;
        }
    };
    const qv::SystemInfoSource home{&Fake::Memory, &Fake::Home};
    const qv::SystemInfoSource longer{&Fake::Memory, &Fake::Long};
    for (const qv::SystemInfoSource* source : {&home, &longer}) {
        qv::SetSystemInfoSourceForTesting(source);
        CAboutDlg dialog;
        RunModal(dialog, [&](CDialog& d) {
            auto* figure = dynamic_cast<qv::gui::StaticText*>(Control(d, IDC_DISK_SPACE));
            ASSERT_NE(figure, nullptr);
            qv::gui::StaticText* label = nullptr;
            for (QLabel* l : WindowOf(d)->findChildren<QLabel*>())
                if (l->text() == "Free Disk Space = ") label = dynamic_cast<qv::gui::StaticText*>(l);
            ASSERT_NE(label, nullptr);
            const QString whole = QString::fromStdString(CAboutDlg::DiskText());
            EXPECT_EQ(figure->text(), whole);  // read back whole
            EXPECT_EQ(figure->DisplayFont(), label->DisplayFont()) << "in line with its label";
            EXPECT_EQ(figure->y(), label->y());
            const QString shown = figure->DisplayText();
            // Cuts after the first "on ", so the amount of free space must stay readable and only
            // the mount point may be shortened.
            const QString figurePart = whole.left(whole.indexOf("on ") + 3);  // "943718400 KB Free on "
            EXPECT_TRUE(shown.startsWith(figurePart)) << shown.toStdString();
            // Whether the line fits depends on the font in use, so a cut is not demanded. If there
            // is one, it must end in an ellipsis, U+2026.
            if (shown != whole) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                // The tool tip is read after this, because painting comes before it in the
                // expected order.
                figure->grab();  // paints it
                EXPECT_EQ(figure->toolTip(), whole) << "the whole line as its tool tip";
            }
            Click(d, IDOK);
        });
    }
    qv::SetSystemInfoSourceForTesting(nullptr);
}

// Screen readers take a control's name from the accessibility interface. An edit and its up-down
// must both carry the text of the label that belongs to them, exactly as the template has it.
TEST(DialogLayout, EditsAndUpDownsAreNamedByTheirLabels) {
    const std::vector<std::pair<int, std::vector<std::pair<int, std::string>>>> expected = {
        {IDD_PASSWORD, {{IDC_PASSWORD, "Password:"}, {IDC_VERIFY, "Please verify password:"},
                        {IDC_PASSES, "With how many passes?"}, {IDC_PASSES_SPIN, "With how many passes?"}}},
        {IDD_WIPE_INFO, {{IDC_WIPE_PASSES, "How many passes would you like to preform on the file?"},
                         {IDC_WIPE_PASSES_SPIN, "How many passes would you like to preform on the file?"}}},
    };
    for (const auto& [dialogId, names] : expected) {
        qv::gui::DialogWindow window(nullptr, nullptr);
        qv::gui::BuildDialog(&window, *qv::res::FindDialogTemplate(dialogId));
        for (const auto& [id, name] : names) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(qv::gui::FindControl(&window, id));
            ASSERT_NE(a, nullptr) << id;
            EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name) << id;
        }
        // The arrows of an up-down say which way they step.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            auto* upDown = dynamic_cast<qv::gui::UpDownWidget*>(w);  // no meta-object of its own
            if (!upDown) continue;
            EXPECT_EQ(QAccessible::queryAccessibleInterface(upDown->UpButton())->text(QAccessible::Name), "Up");
            EXPECT_EQ(QAccessible::queryAccessibleInterface(upDown->DownButton())->text(QAccessible::Name), "Down");
        }
    }
}

TEST(DialogLayout, AGroupBoxFrameRunsThroughItsTitleAboveItsLines) {
    for (int id : {IDD_ABOUTBOX, IDD_ORDER}) {
        SCOPED_TRACE(id);
        qv::gui::DialogWindow window(nullptr, nullptr);
        qv::gui::BuildDialog(&window, *qv::res::FindDialogTemplate(id));
        auto* box = dynamic_cast<qv::gui::GroupBox*>(window.findChild<QGroupBox*>());
        ASSERT_NE(box, nullptr);
        const QFontMetrics fm(box->font());
        // FrameRect is relative to the box, the labels to the window; the shift by pos() makes the
        // two comparable.
        const QRect frame = box->FrameRect().translated(box->pos());
        EXPECT_EQ(frame.top(), box->y() + fm.height() / 2) << "the top line through the title's middle";
        // ... and it is drawn there: right of the title the top row is the frame's, not the
        // dialog's background.
        const QImage painted = box->grab().toImage();
        const qreal r = painted.devicePixelRatio();  // device pixels per window pixel
        // Coordinates are in window pixels and are scaled to the image, which is larger on a
        // high-density screen: with a ratio of 2, x = 10 reads column 20. The mask drops the alpha
        // byte, so colours alone are compared.
        const auto at = [&](int x, int y) { return painted.pixel(static_cast<int>(x * r), static_cast<int>(y * r)) & 0xFFFFFF; };
        const QRgb background = window.palette().color(QPalette::Window).rgb() & 0xFFFFFF;
        // Four pixels from the right edge lies beyond the title. The frame row must differ from
        // the background there, and three rows below it the background must be back, so the frame
        // is a thin line and not a filled area.
        EXPECT_NE(at(box->width() - 4, box->FrameRect().top()), background);
        EXPECT_EQ(at(box->width() - 4, box->FrameRect().top() + 3), background);
        for (QLabel* l : window.findChildren<QLabel*>()) {
            // Labels outside the box and those without text cannot collide with the frame visibly.
            // The rest must start at least two pixels below its top line.
            if (!box->geometry().contains(l->geometry()) || l->text().isEmpty()) continue;
            EXPECT_GT(l->y(), frame.top() + 1) << l->text().toStdString() << " clear of the frame line";
        }
    }
}

}  // namespace

