// SPDX-License-Identifier: MIT
// qvn: encrypt, decrypt and wipe files from the command line.
#include "cli/Qvn.h"

int main(int argc, char** argv) { return qvn::Main(argc, argv); }
