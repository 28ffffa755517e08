// The desktop program's command line: eleven long options, read once by main
// on the start-up thread; the wizard step and the main window read copies.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct CommandLineSettings {
    bool forceHiddenMode = false;
    // The main window starts the server once it is shown; always true after
    // parsing, cleared by a cancelled setup wizard.
    bool forceStartBroadcast = false;
    bool hideMainWindow = false;
    bool restartedAfterFail = false;
    bool postInstall = false;
    bool preRm = false;
    unsigned startDelay = 0;  // seconds
    bool disableRestart = false;
    // Informational: print the usage or the version and end, before the
    // work directory is made or touched (help wins).
    bool help = false;
    bool version = false;
    unsigned logLimit = 4;  // the log file and its one backup stay within about this many MiB
    std::string logFile;    // the log file's path, local 8-bit encoding
};

// Larger values are cut down to these, with a note.
constexpr unsigned kMaxStartDelaySec = 600;
constexpr unsigned kMaxLogLimit = 1024;

// Fills the record from the command line (every option long-only). Never
// throws: a bad command line keeps the defaults of what was not read yet,
// and what went wrong is appended to *notes, for the log once it is open.
void ParseCommandLine(int argc, char** argv, CommandLineSettings* settings, std::vector<std::string>* notes);
// The usage text: every option with its description.
void PrintUsage(const char* program, std::ostream& os);
