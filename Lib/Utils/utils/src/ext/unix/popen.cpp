#include "utils/popen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <boost/bind/bind.hpp>

#include "../ulog.h"
#include "utils/async_task.h"
#include "utils/async_task_processor.h"
#include "utils/read_process_client.h"
#include "utils/signals.h"
#include "utils/string_utils.h"

namespace utils {

namespace {

bool PopenIsSecretName(const std::string& name) {
    std::string n = ToLower(name);
    for (const char* word : {"pass", "pwd", "token", "secret", "key", "auth", "credential"})
        if (n.find(word) != std::string::npos) return true;
    return false;
}

std::string PopenMaskArg(const std::string& arg) {
    std::string out = arg;
    // scheme://user:password@host
    for (size_t pos = out.find("://"); pos != std::string::npos; pos = out.find("://", pos + 3)) {
        size_t start = pos + 3;
        size_t end = out.find_first_of("/?#", start);
        size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
        if (at == std::string::npos || at < start) continue;
        size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // name=value, also inside query strings
    size_t eq = out.find('=');
    while (eq != std::string::npos) {
        size_t nameStart = out.find_last_of("&?;, -", eq);
        nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
        size_t valueEnd = out.find_first_of("& ;,", eq + 1);
        if (valueEnd == std::string::npos) valueEnd = out.size();
        if (PopenIsSecretName(out.substr(nameStart, eq - nameStart)) && valueEnd > eq + 1) {
            out.replace(eq + 1, valueEnd - eq - 1, "***");
            valueEnd = eq + 4;
        }
        eq = out.find('=', valueEnd);
    }
    return out;
}

// Kills the child when the time runs out, unless cancelled first.
class AsyncTaskKiller {
public:
    AsyncTaskKiller(const std::string& cmd, ReadProcessClient* client) : cmd_(cmd), client_(client) {}
    ~AsyncTaskKiller() {
        if (handle_) {
            task_.Cancel();
            handle_->Wait();
        }
    }
    void Arm(int timeoutMs) {
        task_.SetTask(boost::bind(&AsyncTaskKiller::Kill, this));
        task_.SetDelay(static_cast<unsigned>(timeoutMs));
        handle_ = InvokeAsyncTask(task_.MakeCallback());
    }

private:
    void Kill() {
        ULOG(Warning, "utils::popen") << "Time is over -- kill the process: cmd=`" << cmd_ << "'";
        // Two waits may be blocked (input writer and output reader): wake both.
        client_->Cancel();
        client_->Cancel();
        client_->Kill();
    }

    std::string cmd_;
    ReadProcessClient* client_;
    DelayedTask task_;
    boost::shared_ptr<AsyncTaskResult> handle_;
};

// Appends what the child wrote, up to the limit (0: no limit).
void KeepOutput(std::string* output, unsigned long outputLimit, const char* chunk, size_t n) {
    if (!output || (outputLimit != 0 && output->size() >= outputLimit)) return;
    const size_t keep = outputLimit == 0 ? n : std::min<size_t>(n, outputLimit - output->size());
    output->append(chunk, keep);
}

// The end of a reaped child (rc: what the wait returned): true when it exited.
bool ReportEnd(int rc, const std::string& cmd, bool exited, bool signalled, int code, int* status) {
    if (rc != 0) {
        ULOG(Error, "utils::popen") << "Failed to wait process: cmd=`" << cmd << "'";
        return false;
    }
    if (exited && status) *status = code;
    ULOG(Info, "utils::popen") << "Process has finished: cmd=`" << cmd << "', ifExited=" << (exited ? 1 : 0)
                               << ", ifSignaled=" << (signalled ? 1 : 0) << ", status=" << code;
    return exited;
}

}  // namespace

std::string MaskCommandLine(const std::vector<std::string>& argv) {
    std::string out;
    bool maskNext = false;
    for (const std::string& a : argv) {
        std::string shown;
        if (maskNext && !a.empty()) {
            shown = "***";
        } else {
            shown = PopenMaskArg(a);
        }
        maskNext = a.size() > 1 && a[0] == '-' && a.find('=') == std::string::npos && PopenIsSecretName(a);
        out += shown + " ";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

bool ProcessOpen(const std::vector<std::string>& argv, int* status, std::string* output, unsigned long outputLimit,
                 int timeoutMs, bool throwOnStartFailure) {
    return ProcessOpen(argv, std::string(), status, output, outputLimit, timeoutMs, throwOnStartFailure);
}

bool ProcessOpen(const std::vector<std::string>& argv, const std::string& input, int* status, std::string* output,
                 unsigned long outputLimit, int timeoutMs, bool throwOnStartFailure) {
    const std::string cmd = MaskCommandLine(argv);
    std::vector<const char*> execArgs;
    for (const std::string& a : argv) execArgs.push_back(a.c_str());
    execArgs.push_back(nullptr);
    ULOG(Info, "utils::popen") << "Open process: cmd=`" << cmd << "', stdinSize=" << input.size()
                               << ", timeout=" << timeoutMs;
    if (output) output->clear();

    ReadProcessClient client;
    if (client.Open(execArgs.data()) != 0) {
        ULOG(Error, "utils::popen") << "Open process failed: cmd=`" << cmd << "'";
        if (throwOnStartFailure) throw ResourceError("open process failed");
        return false;
    }
    if (input.empty()) {
        // Nothing to write: this thread keeps the time itself, without a
        // killer thread per call.
        client.CloseStdin();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        auto remainingMs = [&]() -> int {
            if (timeoutMs < 0) return -1;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            return int(std::max<long long>(0, left.count()));
        };
        auto timeIsOver = [&] {
            ULOG(Warning, "utils::popen") << "Time is over -- kill the process: cmd=`" << cmd << "'";
            client.Kill();
        };
        bool killed = false;
        char chunk[4096];
        for (;;) {
            size_t n = 0;
            const AbstractCancellableClient::Error_t rc = client.Recv(chunk, sizeof(chunk), &n, remainingMs());
            if (rc == AbstractCancellableClient::ErrTimeout) {
                timeIsOver();
                killed = true;
                break;
            }
            if (rc != AbstractCancellableClient::ErrNone) break;
            KeepOutput(output, outputLimit, chunk, n);
        }
        // The output ended; a child that lives on past it still has its time.
        bool exited = false, signalled = false;
        int code = 0;
        int waited = killed ? -2 : client.WaitExit(remainingMs(), &exited, &signalled, &code);
        if (waited == -2 && !killed) timeIsOver();
        if (waited == -2) waited = client.Wait(&exited, &signalled, &code);
        return ReportEnd(waited, cmd, exited, signalled, code, status);
    }
    {
        // A child that closes its input early must not end this process: the
        // writer started below inherits this thread's blocked SIGPIPE.
        SigpipeBlockHolder sigpipe;
        AsyncTaskKiller killer(cmd, &client);
        if (timeoutMs >= 0) killer.Arm(timeoutMs);

        // The input goes in on its own thread while this one drains the
        // output, so a child that writes before it has read everything never
        // blocks on a full pipe.
        AbstractCancellableClient::Error_t sendRc = AbstractCancellableClient::ErrNone;
        const boost::shared_ptr<AsyncTaskResult> writer = InvokeAsyncTask([&] {
            sendRc = SendAll(&client, input.data(), input.size(), nullptr, -1);
            client.CloseStdin();
        });
        char chunk[1024];
        for (;;) {
            size_t n = 0;
            if (client.Recv(chunk, sizeof(chunk), &n, -1) != AbstractCancellableClient::ErrNone) break;
            KeepOutput(output, outputLimit, chunk, n);
        }
        writer->Wait();
        if (sendRc != AbstractCancellableClient::ErrNone)
            ULOG(Error, "utils::popen") << "Failed to send data to process: cmd=`" << cmd << "'";
        bool exited = false, signalled = false;
        int code = 0;
        const int waited = client.Wait(&exited, &signalled, &code);
        return ReportEnd(waited, cmd, exited, signalled, code, status);
    }
}

}  // namespace utils
