// SPDX-License-Identifier: MIT
// The profile: "Passes" and "Wipe" in section "config" under "Quillvane"/"Quillvane", kept in a
// per-user settings file (XDG_CONFIG_HOME points into the build folder for these tests).
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "platform/gui/CWinApp.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

// Checks integer profile values from two sides: through GetProfileInt and WriteProfileInt of
// CWinApp, and through the settings file itself, which is read with QSettings or written by hand.
// The fixture deletes that file before each test, so every test begins like a first start and the
// file's mere existence shows whether something was written. Most tests use an AppSession; the
// last builds a bare CWinApp to see the state before SetRegistryKey.
QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillvane/Quillvane.conf";
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the removal: a fatal failure leaves SetUp at once, so without the
        // variable nothing is deleted from the real configuration folder.
        ASSERT_TRUE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) << "the tests must not touch the user's settings";
        QFile::remove(SettingsFile());
    }
};

TEST_F(Profile, FirstStartGivesTheDefaults) {
    qvtest::AppSession app;
    EXPECT_EQ(app.App().GetProfileInt("config", "Passes", 1), 1);
    EXPECT_EQ(app.App().GetProfileInt("config", "Wipe", 0), 0);
    EXPECT_FALSE(QFile::exists(SettingsFile())) << "reading writes nothing";
}

TEST_F(Profile, ValuesSurviveTheNextStart) {
    {
        // Destroyed at the end of this block, so the values checked below come from the file and
        // from a second session.
        qvtest::AppSession app;
        EXPECT_TRUE(app.App().WriteProfileInt("config", "Passes", 7));
        EXPECT_TRUE(app.App().WriteProfileInt("config", "Wipe", 1));
    }
    ASSERT_TRUE(QFile::exists(SettingsFile()));
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value("config/Passes").toInt(), 7);
    EXPECT_EQ(file.value("config/Wipe").toInt(), 1);
    qvtest::AppSession again;
    EXPECT_EQ(again.App().GetProfileInt("config", "Passes", 1), 7);
    EXPECT_EQ(again.App().GetProfileInt("config", "Wipe", 0), 1);
}

TEST_F(Profile, AValueThatIsNoIntegerGivesTheDefault) {
    // QFile creates no folders, so in a fresh configuration folder the open below would fail
    // without this.
    QDir().mkpath(QFileInfo(SettingsFile()).path());
    {
        QFile f(SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[config]\nPasses=many\nWipe=\n");
    }
    qvtest::AppSession app;
    EXPECT_EQ(app.App().GetProfileInt("config", "Passes", 1), 1);
    EXPECT_EQ(app.App().GetProfileInt("config", "Wipe", 0), 0);
}

TEST_F(Profile, NothingIsReadOrWrittenBeforeTheRegistryKeyIsSet) {
    CWinApp app("Quillvane");
    EXPECT_FALSE(app.WriteProfileInt("config", "Passes", 9));
    EXPECT_EQ(app.GetProfileInt("config", "Passes", 1), 1);
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    app.SetRegistryKey("Quillvane");
    EXPECT_TRUE(app.WriteProfileInt("config", "Passes", 9));
    EXPECT_EQ(app.GetProfileInt("config", "Passes", 1), 9);
}

}  // namespace
