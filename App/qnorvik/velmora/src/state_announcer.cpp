#include "velmora/state_announcer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "CamCore/main_app.h"
#include "utils/async_task.h"
#include "utils/logging.h"
#include "utils/md5.h"
#include "utils/system.h"
#include "utils/thread_semaphore.h"
#include "velmora/paths.h"

namespace utils {

const char* const kServerStateName = "Global\\9F53A7AA-0969-11E2-932B-0BE36188709B";

namespace {

const int kMaxData = 2147483647 - 20;

void Md5(const uint8_t* data, size_t size, uint8_t out[16]) {
    md5_state_t s;
    md5_init(&s);
    md5_append(&s, data, static_cast<int>(size));
    md5_finish(&s, out);
}

// As a file name the shared name loses its "Global" prefix and says whose
// state it is: a bare identifier with a backslash in the work directory
// reads as a stray file.
std::string StatePath(const std::string& name) {
    const size_t slash = name.rfind('\\');
    return GetProcessSharedStateDir() + "/KoravelServer-" + (slash == std::string::npos ? name : name.substr(slash + 1)) +
           ".state";
}

}  // namespace

std::string GetProcessSharedStateDir() {
    std::string runtime;
    if (utils::GetEnv("XDG_RUNTIME_DIR", &runtime) && !runtime.empty() && runtime[0] == '/') {
        const std::string dir = runtime + "/KoravelServer";
        ::mkdir(dir.c_str(), 0700);
        struct stat st;
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return dir;
    }
    return velmora::GetWorkDirectory();
}

int32_t CalcMaxReliablePacketSizeMd5(int length) { return length >= 0 && length <= kMaxData ? length + 20 : 0; }

bool MakeReliableDataPacketMd5(const void* data, int length, std::vector<uint8_t>* packet) {
    if (length < 0 || length > kMaxData) return false;
    packet->assign(20 + static_cast<size_t>(length), 0);
    const uint32_t l = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) (*packet)[16 + i] = static_cast<uint8_t>(l >> (8 * i));
    if (length) std::memcpy(packet->data() + 20, data, static_cast<size_t>(length));
    Md5(packet->data() + 16, 4 + static_cast<size_t>(length), packet->data());
    return true;
}

bool ParseReliableDataPacketMd5(const void* buffer, int size, int* dataOffset, int* dataLength) {
    if (size < 20) return false;
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<uint32_t>(b[16 + i]) << (8 * i);
    const int32_t l = static_cast<int32_t>(raw);
    if (l < 0 || l > size - 20) return false;
    uint8_t digest[16];
    Md5(b + 16, 4 + static_cast<size_t>(l), digest);
    if (std::memcmp(digest, b, 16) != 0) return false;
    *dataOffset = 20;
    *dataLength = l;
    return true;
}

struct ProcessSharedStateServer::Private {
    int fd = -1;
    std::string path;
    int capacity = 0;
};

ProcessSharedStateServer::ProcessSharedStateServer() : d_(new Private) {}
ProcessSharedStateServer::~ProcessSharedStateServer() { Close(); }

bool ProcessSharedStateServer::Create(const std::string& name, int capacity) {
    Close();
    const std::string path = StatePath(name);
    // Never follow a link planted in place of the state file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    d_->fd = fd;
    d_->path = path;
    d_->capacity = capacity;
    return true;
}

bool ProcessSharedStateServer::IsCreated() const { return d_->fd >= 0; }

bool ProcessSharedStateServer::UpdateState(const void* data, int length) {
    if (d_->fd < 0 || length < 0 || length > d_->capacity) return false;
    std::vector<uint8_t> packet;
    if (!MakeReliableDataPacketMd5(data, length, &packet)) return false;
    return ::pwrite(d_->fd, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size());
}

void ProcessSharedStateServer::Close() {
    if (d_->fd >= 0) {
        ::close(d_->fd);
        ::unlink(d_->path.c_str());
    }
    d_->fd = -1;
    d_->path.clear();
}

int32_t GetProcessSharedState(const std::string& name, int capacity, std::string* state) {
    const int fd = ::open(StatePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    const int32_t size = CalcMaxReliablePacketSizeMd5(capacity);
    if (size == 0) {
        ::close(fd);
        return -1;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    ssize_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer.data() + got, static_cast<size_t>(size - got), got);
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (got <= 0) return -1;
    int offset = 0, length = 0;
    if (!ParseReliableDataPacketMd5(buffer.data(), static_cast<int>(got), &offset, &length)) return 0;
    state->assign(reinterpret_cast<const char*>(buffer.data()) + offset, static_cast<size_t>(length));
    return 1;
}

}  // namespace utils

namespace velmora {

int ServerStateAnnouncer::kPollPeriodMs = 1000;

struct ServerStateAnnouncer::Private {
    Private() : stop(0) {}
    utils::ThreadSemaphore stop;
    boost::shared_ptr<utils::AsyncTaskResult> task;
};

ServerStateAnnouncer::ServerStateAnnouncer() : d_(new Private) {}
ServerStateAnnouncer::~ServerStateAnnouncer() { Stop(); }

void ServerStateAnnouncer::Start() {
    Stop();
    utils::ThreadSemaphore* stop = &d_->stop;
    d_->task = utils::InvokeAsyncTask([stop]() {
        utils::ProcessSharedStateServer server;
        if (!server.Create(utils::kServerStateName, 255)) {
            UTILS_LOG_ERROR("camcore") << "Failed to create state server!";
            return;
        }
        for (;;) {
            CMainApp* app = CamCore::MainApp();
            const std::string word = app && app->IsConnectedToKoravel() ? "online" : "offline";
            server.UpdateState(word.data(), static_cast<int>(word.size()));
            if (stop->Wait(static_cast<unsigned>(kPollPeriodMs))) break;
        }
    });
}

void ServerStateAnnouncer::Stop() {
    if (!d_->task) return;
    d_->stop.Post();
    d_->task->Wait();
    d_->task.reset();
    while (d_->stop.Wait(0)) {
    }
}

int NmrOnlineStatusMain(int, char** argv) {
    std::string state;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int r = utils::GetProcessSharedState(utils::kServerStateName, 255, &state);
        if (r == 1) {
            std::cout << state << std::endl;
            return 0;
        }
        if (r == -1) break;
        ::usleep(100 * 1000);
    }
    std::cerr << (argv && argv[0] ? argv[0] : "koravel-server") << ": failed to get online status!" << std::endl;
    return 1;
}

}  // namespace velmora
