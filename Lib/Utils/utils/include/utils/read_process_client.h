// A child process driven like any cancellable byte-stream client: Send
// writes to its standard input, Recv reads its standard output.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "utils/cancellable_client.h"

namespace utils {

// An errno value that prints as the system's text for it.
struct ErrnoHolder {
    int value;
    explicit ErrnoHolder(int v) : value(v) {}
};
std::ostream& operator<<(std::ostream& out, const ErrnoHolder& e);

// One thread drives the client; Cancel and Kill may come from another thread
// while the owner is blocked in Recv, Send, Sleep or Wait. The child's pid is
// guarded: once a wait has reaped the child, Kill never signals that pid.
// The child starts in a process group of its own, with an empty signal mask,
// default signal actions and only descriptors 0, 1 and 2 (standard error is
// shared with this process).
class ReadProcessClient : public AbstractCancellableClient {
public:
    ReadProcessClient();
    ~ReadProcessClient() override;
    ReadProcessClient(const ReadProcessClient&) = delete;
    ReadProcessClient& operator=(const ReadProcessClient&) = delete;

    // argv: program path first (no PATH search), null-terminated. 0 or -1.
    int Open(const char* const* argv);
    // Runs host as a program without arguments; service and time-out unused.
    Error_t Connect(const std::string& host, const std::string& service, int timeoutMs) override;
    int CloseStdin();
    int CloseStdout();
    // 0 reaped, -2 still running (TryWait only), -1 failure or no child.
    int TryWait(bool* exited, bool* signalled, int* code);
    int Wait(bool* exited, bool* signalled, int* code);
    // Waits up to timeoutMs (< 0: for as long as it takes) for the child to
    // end and reaps it: 0 reaped, -2 still running at the time-out, -1
    // failure or no child. Wakes when the child ends, not on a polling pause.
    int WaitExit(int timeoutMs, bool* exited, bool* signalled, int* code);
    // SIGKILL to the child and its process group (not reaped); -1 without a child.
    int Kill();
    Error_t Sleep(int ms) override;
    // Ends the child: true when there is none, it has ended, or it was killed and reaped.
    Error_t Close() override;
    bool CloseChild();
    void Reset() override;
    Error_t Cancel() override;
    Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) override;
    Error_t Send(const void* data, size_t size, size_t* sent, int timeoutMs) override;
    // The child's pid, -1 when there is none to wait for.
    int Pid() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
