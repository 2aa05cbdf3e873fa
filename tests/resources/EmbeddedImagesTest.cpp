// SPDX-License-Identifier: MIT
// Every picture path the resource data names must load from the embedded resources.
#include "resources/Resource.h"
#include "resources/Resources.h"

#include <QImage>

#include <iterator>
#include <vector>

#include <gtest/gtest.h>

using namespace qv::res;

// Loads pictures through Qt's resource system by the paths the resource tables return, and
// compares size, transparency and palette. The first test gathers cases from the bitmap, toolbar
// and icon lookups and checks them in one loop; the others look closer at the toolbar strip and at
// the doubled pictures. A null path or image ends the test, since the checks after it need a
// loaded picture.
TEST(EmbeddedImages, EveryNamedPathLoadsWithItsSize) {
    struct Case {
        const char* path;
        int width, height;
    };
    std::vector<Case> cases = {
        {FindBitmapPath(IDB_SPLASH), 285, 163},
        {FindBitmapPath(IDR_MAINFRAME), 266, 38},
    };
    const ToolbarResource* bar = FindToolbar(IDR_MAINFRAME);
    ASSERT_NE(bar, nullptr);
    // Seven images side by side: 7 * 38 = 266, the width the strip has in the list above.
    cases.push_back({bar->bitmapPath, 7 * bar->buttonWidth, bar->buttonHeight});
    const auto& icons = FindIconPaths(IDR_MAINFRAME);
    const int iconSizes[] = {32, 48, 256};
    // Sizes are matched to icon paths by position, so the counts must agree before iconSizes[i] is
    // read.
    ASSERT_EQ(icons.size(), std::size(iconSizes));
    for (std::size_t i = 0; i < icons.size(); ++i) cases.push_back({icons[i], iconSizes[i], iconSizes[i]});
    for (const Case& c : cases) {
        ASSERT_NE(c.path, nullptr);
        const QImage img(QString::fromUtf8(c.path));
        ASSERT_FALSE(img.isNull()) << c.path;
        EXPECT_EQ(img.width(), c.width) << c.path;
        EXPECT_EQ(img.height(), c.height) << c.path;
    }
}

TEST(EmbeddedImages, TheStripAndTheSplashComeAtTwiceTheSizeToo) {
    for (const char* path : {FindBitmapPath(IDR_MAINFRAME), FindBitmapPath(IDB_SPLASH)}) {
        QString doubled = QString::fromUtf8(path);
        doubled.insert(doubled.lastIndexOf('.'), "@2x");
        const QImage plain(QString::fromUtf8(path)), sharp(doubled);
        ASSERT_FALSE(sharp.isNull()) << doubled.toStdString();
        EXPECT_EQ(sharp.size(), plain.size() * 2) << doubled.toStdString();
        EXPECT_EQ(sharp.colorCount() <= 16, plain.colorCount() <= 16) << "the same colour depth";
    }
}

TEST(EmbeddedImages, ToolbarStripHasATransparentBackground) {
    const QImage strip(QString::fromUtf8(FindBitmapPath(IDR_MAINFRAME)));
    ASSERT_FALSE(strip.isNull());
    EXPECT_TRUE(strip.hasAlphaChannel());
    EXPECT_EQ(qAlpha(strip.pixel(0, 0)), 0);
    EXPECT_LE(strip.colorCount(), 16);
}
