// The desktop program: its one application object and the entry.
#include "platform/gui/App.h"
#include "shell/QuillvaneApp.h"

CQuillvaneApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
