// SPDX-License-Identifier: MIT
// The registry of screenshots: each shot has a name (its file is NAME.png) and a function that
// sets the program up and returns the rendered image. To add one, put a .cpp next to this file:
//
//   #include "tools/screenshot/Shots.h"
//   static const bool registered = qvshot::Register("password-dialog", [] {
//       qvtest::AppSession app;          // tests/support/gui/GuiTestSupport.h
//       ...                             // open the dialog, e.g. from a zero timer, and
//       return qvshot::Grab(widget);    // grab its window
//   });
#pragma once
#include <QImage>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace qvshot {

struct Shot {
    std::string name;
    std::function<QImage()> render;
};

bool Register(const std::string& name, std::function<QImage()> render);
const std::vector<Shot>& All();

// The widget's window as it is painted now (after the pending layout and paint work).
QImage Grab(QWidget* widget);

// Example paths for the file list (they need not exist: the scripted chooser returns them).
std::vector<std::string> ExampleFiles();

}  // namespace qvshot
