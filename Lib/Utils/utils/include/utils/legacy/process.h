// The older process classes: launch and signal a child, a named pipe, and a
// daemon guarded by a pid file. CProcess throws std::runtime_error; the
// others answer with their results.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CProcessHandle {
public:
    explicit CProcessHandle(pid_t id = -1) : id_(id) {}
    pid_t id() const { return id_; }
    // Waits for the process and returns its raw wait status; throws
    // "Cannot wait for process <id>".
    int wait() const;
    void closeHandle() {}

private:
    pid_t id_;
};

class CProcess {
public:
    // Starts path (looked up in PATH when it has no slash) with the arguments.
    // The child starts with no blocked signals and only descriptors 0-2; a
    // program that cannot be run ends the child with status 72.
    static CProcessHandle launch(const std::string& path, const std::vector<std::string>& arguments);
    static int wait(const CProcessHandle& handle) { return handle.wait(); }
    static void kill(pid_t id);                // SIGKILL
    static void requestTermination(pid_t id);  // SIGINT
    // Installs a SIGINT handler calling handler (exit status 255 without one).
    static bool setTerminationHandler(void (*handler)());
    static pid_t id();
};

// A named pipe opened in blocking mode: OpenRead/OpenWrite wait until the
// other end is opened too. One owner; the destructor does not close.
class CFifoReadWrite {
public:
    CFifoReadWrite() {}
    ~CFifoReadWrite() {}
    bool OpenWrite(const char* path);
    bool OpenRead(const char* path);
    bool Write(const void* buffer, unsigned length);
    bool Read(void* buffer, unsigned size);
    void Close();

private:
    bool Open(const char* path, int flags);
    int fd_ = -1;
};

// Result codes of Start: 0 failure or unknown command, 1 the parent of the
// new daemon (should exit), 2 this process is the daemon, 3 "stop" and
// 4 "restart" with the recorded pid in *pid. Call before starting threads.
class CInitDaemon {
public:
    CInitDaemon() {}
    ~CInitDaemon() {}
    int Start(const char* command, const char* name, int* pid, const char* directory);
    int BecomeDaemonProcess();
    void Stop();

private:
    char pidPath_[512] = {};
    int pidFd_ = -1;
};
