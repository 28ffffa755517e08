#include "startup/Platform.h"

namespace {
const int kNotSupported = -2;
}

void SetUnhandledExceptionExitCode(int) {}
void SetupWatchDog(bool) {}
void InstallApplicationReopenHandler() {}

int IsKoravelServiceInstalled() { return kNotSupported; }
int StartKoravelService() { return kNotSupported; }
int StopKoravelService() { return kNotSupported; }
int IsKoravelServiceStarted() { return kNotSupported; }
int SetKoravelServiceAutostarted(bool) { return kNotSupported; }
int InstallKoravelService() { return kNotSupported; }
int UninstallKoravelService() { return kNotSupported; }
int ReinstallKoravelService() { return kNotSupported; }
