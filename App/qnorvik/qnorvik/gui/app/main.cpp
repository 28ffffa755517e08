// qnorvik: the desktop program (the start-up and the window live in the
// widget library, which the tests link too).
#include "startup/Startup.h"

int main(int argc, char** argv) { return QnorvikMain(argc, argv); }
