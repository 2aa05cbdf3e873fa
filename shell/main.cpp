// The desktop program: its one application object and the entry.
#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"
#include "platform/gui/App.h"
#include "shell/QuillvaneApp.h"

CQuillvaneApp theApp;

int main(int argc, char** argv) {
    qv::MakeUndumpable();            // the password and key never reach a core dump
    qv::InstallInterruptHandlers();  // a signal removes the new output of the file in hand
    return AfxWinMain(argc, argv);
}
