// The commands as the running program receives them: through the main frame's routing to the
// view (Encrypt, Decrypt, Wipe, Order) and to the application (About).
#include <QApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/BatchCommands.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CListView.h"
#include "resources/Resource.h"
#include "tests/support/gui/DialogTestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

class AppCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_app.Started()); }

    CFrameWnd* Frame() { return m_app.Frame(); }
    CListCtrl& List() { return m_app.List(); }
    void Command(UINT id) { Frame()->SendMessage(WM_COMMAND, id, 0); }

    qvtest::AppSession m_app;
};

TEST_F(AppCommands, EncryptAndWipeReachTheView) {
    ASSERT_NE(Frame(), nullptr);
    List().DeleteAllItems();

    const fs::path dir = fs::temp_directory_path() / ("qv-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path a = dir / "a.txt";
    std::ofstream(a, std::ios::binary) << "routed through the frame";
    List().InsertItem(0, a.string().c_str());

    WithDialogs({[](CDialog& d) {
                    EXPECT_EQ(d.GetTemplateId(), static_cast<UINT>(IDD_PASSWORD));
                    Type(d, IDC_PASSWORD, "abcdef");
                    Type(d, IDC_VERIFY, "abcdef");
                    Click(d, IDC_PASSWORD_OK);
                }},
                [&] { Command(ID_FILE_ENCRYPT); });
    EXPECT_EQ(fs::file_size(a.string() + ".qvn"), 17u + 24u);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_TRUE(Frame()->IsWindowEnabled());

    List().InsertItem(0, (a.string() + ".qvn").c_str());
    WithDialogs({[](CDialog& d) {
                    EXPECT_EQ(d.GetTemplateId(), static_cast<UINT>(IDD_WIPE_INFO));
                    Click(d, IDC_WIPE_YES);
                }},
                [&] { Command(ID_FILE_WIPE); });
    EXPECT_FALSE(fs::exists(a.string() + ".qvn"));
    fs::remove_all(dir);
}

TEST_F(AppCommands, TheMainWindowCannotBeClosedWhileABatchRuns) {
    qvtest::ScratchDir dir;
    const std::string a = dir.File("a", "one");
    const std::string b = dir.File("b", "two");
    List().InsertItem(0, a.c_str());
    List().InsertItem(1, b.c_str());
    bool stillOpen = false;
    qv::SetAfterFileHookForTesting([&](int index) {
        if (index != 0) return;
        m_app.Window()->close();  // the close box, while the main window is disabled
        stillOpen = Frame() != nullptr && Frame()->GetSafeHwnd() != nullptr;
    });
    WithDialogs({[](CDialog& d) { Click(d, IDC_WIPE_YES); }}, [&] { Command(ID_FILE_WIPE); });
    qv::SetAfterFileHookForTesting(nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->IsWindowEnabled());
}

TEST_F(AppCommands, AboutAndOrderShowTheirDialogs) {
    for (const auto& [command, templateId] : {std::pair{ID_APP_ABOUT, IDD_ABOUTBOX},
                                               std::pair{ID_HELP_ORDER, IDD_ORDER}}) {
        UINT shown = 0;
        WithDialogs({[&](CDialog& d) {
                        shown = d.GetTemplateId();
                        Key(WindowOf(d), Qt::Key_Return);
                    }},
                    [&] { Command(static_cast<UINT>(command)); });
        EXPECT_EQ(shown, static_cast<UINT>(templateId));
    }
}

}  // namespace
