// Operations other parts of the program call that a desktop of this system
// does not have: the system service, the watchdog that restarts a crashed
// program, the exit status of a crash, the dock's reopen handler. They do
// nothing; the service queries answer -2 (not supported here).
#pragma once

void SetUnhandledExceptionExitCode(int code);
void SetupWatchDog(bool restartedAfterFail);
void InstallApplicationReopenHandler();

int IsKoravelServiceInstalled();
int StartKoravelService();
int StopKoravelService();
int IsKoravelServiceStarted();
int SetKoravelServiceAutostarted(bool enable);
int InstallKoravelService();
int UninstallKoravelService();
int ReinstallKoravelService();
