// The server's online state ("online" while the core is connected to the
// cloud, else "offline") in a small file that other local processes read.
// The file holds an MD5-checked packet, so a reader never takes a
// half-written file for a state. It lives in a private folder (0700):
// $XDG_RUNTIME_DIR/KoravelServer, else the work directory.
//
// Threading: the announcer runs one polling thread between Start and Stop;
// Start, Stop and the destructor are called from the runner's thread and
// Stop blocks until the polling thread has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace utils {

extern const char* const kServerStateName;

// The folder of the state files (made 0700 when missing).
std::string GetProcessSharedStateDir();

class ProcessSharedStateServer {
public:
    ProcessSharedStateServer();
    ~ProcessSharedStateServer();
    ProcessSharedStateServer(const ProcessSharedStateServer&) = delete;
    ProcessSharedStateServer& operator=(const ProcessSharedStateServer&) = delete;

    bool Create(const std::string& name, int capacity);
    bool IsCreated() const;
    bool UpdateState(const void* data, int length);
    // Closes and deletes the file.
    void Close();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// 1 state read; 0 no valid packet (torn, oversized or damaged); -1 no file or nothing read.
int32_t GetProcessSharedState(const std::string& name, int capacity, std::string* state);

bool MakeReliableDataPacketMd5(const void* data, int length, std::vector<uint8_t>* packet);
int32_t CalcMaxReliablePacketSizeMd5(int length);
bool ParseReliableDataPacketMd5(const void* buffer, int size, int* dataOffset, int* dataLength);

}  // namespace utils

namespace velmora {

class ServerStateAnnouncer {
public:
    ServerStateAnnouncer();
    ~ServerStateAnnouncer();
    ServerStateAnnouncer(const ServerStateAnnouncer&) = delete;
    ServerStateAnnouncer& operator=(const ServerStateAnnouncer&) = delete;

    void Start();
    void Stop();

    static int kPollPeriodMs;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The status query: prints the state or fails (exit status 0 or 1).
int NmrOnlineStatusMain(int argc, char** argv);

}  // namespace velmora
