#include "utils/legacy/process.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void (*procUserTerminationHandler)() = nullptr;

void ansiTerminationHandler(int) {
    if (procUserTerminationHandler)
        procUserTerminationHandler();
    else
        std::exit(-1);
}

long ProcMaxFd() {
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536)
        return static_cast<long>(rl.rlim_cur);
    return 65536;
}

}  // namespace

int CProcessHandle::wait() const {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(id_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != id_) throw std::runtime_error("Cannot wait for process " + std::to_string(id_));
    return status;
}

CProcessHandle CProcess::launch(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    long maxFd = ProcMaxFd();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("Cannot fork process for " + path);
    if (pid == 0) {
        // The child gets a clean signal state and none of our descriptors.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // One call where the kernel has it: the limit may be far above 65536.
        if (::close_range(3, ~0U, 0) != 0)
            for (long fd = 3; fd < maxFd; ++fd) ::close(static_cast<int>(fd));
        ::execvp(argv[0], argv.data());
        ::_exit(72);
    }
    return CProcessHandle(pid);
}

static void ProcSignal(pid_t id, int sig, const char* other) {
    if (::kill(id, sig) == 0) return;
    if (errno == EPERM) throw std::runtime_error("Have no permission");
    if (errno == ESRCH) throw std::runtime_error("Process not found");
    throw std::runtime_error(other);
}

void CProcess::kill(pid_t id) { ProcSignal(id, SIGKILL, "Cannot kill process"); }

void CProcess::requestTermination(pid_t id) { ProcSignal(id, SIGINT, "Cannot terminate process"); }

bool CProcess::setTerminationHandler(void (*handler)()) {
    procUserTerminationHandler = handler;
    struct sigaction sa {};
    sa.sa_handler = &ansiTerminationHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    return sigaction(SIGINT, &sa, nullptr) == 0;
}

pid_t CProcess::id() { return ::getpid(); }

// ---- CFifoReadWrite ----

bool CFifoReadWrite::Open(const char* path, int flags) {
    Close();
    errno = 0;
    if (::mkfifo(path, 0666) != 0 && errno != EEXIST) return false;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    fd_ = fd;
    return fd >= 0;
}

bool CFifoReadWrite::OpenWrite(const char* path) { return Open(path, O_WRONLY); }
bool CFifoReadWrite::OpenRead(const char* path) { return Open(path, O_RDONLY); }

bool CFifoReadWrite::Write(const void* buffer, unsigned length) {
    return fd_ >= 0 && ::write(fd_, buffer, length) >= 0;
}

bool CFifoReadWrite::Read(void* buffer, unsigned size) { return fd_ >= 0 && ::read(fd_, buffer, size) > 0; }

void CFifoReadWrite::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- CInitDaemon ----

int CInitDaemon::Start(const char* command, const char* name, int* pid, const char* directory) {
    *pid = 0;
    pidFd_ = -1;
    if (!name || std::strlen(name) > 64) return 0;
    if (!directory) directory = "";
    if (std::strlen(directory) + std::strlen(name) + 4 + 1 > sizeof(pidPath_)) return 0;
    std::snprintf(pidPath_, sizeof(pidPath_), "%s%s.pid", directory, name);
    if (!command || strcasecmp(command, "start") == 0) return BecomeDaemonProcess();
    int fd = ::open(pidPath_, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("InitDaemon: Pid file not found. May be the %s is not running!\n", name);
        return 0;
    }
    char buf[17] = {};
    ssize_t n = ::read(fd, buf, 16);
    ::close(fd);
    *pid = n > 0 ? std::atoi(buf) : 0;
    if (strcasecmp(command, "stop") == 0) return 3;
    if (strcasecmp(command, "restart") == 0) return 4;
    std::printf("InitDaemon usage: [stop|restart|restarted]\n");
    return 0;
}

int CInitDaemon::BecomeDaemonProcess() {
    int fd = ::open(pidPath_, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
        FILE* f = std::fopen(pidPath_, "r");
        std::printf("Pid file: %s\n", pidPath_);
        if (!f) {
            std::printf("Init daemon: Can't get pid file! Maybe you need root access level!\n");
            return 0;
        }
        char line[16] = {};
        bool got = std::fgets(line, sizeof(line), f) != nullptr;
        std::fclose(f);
        if (!got) {
            std::printf("Init daemon: Could not read pid file\n");
            return 0;
        }
        size_t len = std::strlen(line);
        if (len && line[len - 1] == '\n') line[len - 1] = 0;
        long recorded = static_cast<long>(std::strtoul(line, nullptr, 10));
        if (::kill(static_cast<pid_t>(recorded), 0) == 0) {
            std::printf("Init daemon: Pid файл %s уже создан процессом с PID %ld.\n\n", pidPath_, recorded);
            return 0;
        }
        if (errno != ESRCH) {
            std::printf("Init daemon: Could not acquire exclusive lock on lock file\n");
            return 0;
        }
        std::printf("Init daemon: Pid файл %s уже создан. Но процесс с PID %ld не существует. Удаляем %s и продолжаем запуск\n",
                    pidPath_, recorded, pidPath_);
        ::unlink(pidPath_);
        fd = ::open(pidPath_, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::printf("Init daemon: Не удалось продолжить запуск!\n");
            return 0;
        }
    }
    auto fail = [&](const char* msg) {
        ::close(fd);
        ::unlink(pidPath_);
        if (msg) std::printf("%s\n", msg);
        return 0;
    };
    if (::chdir("/") != 0) return fail("ERROR: Init daemon: Can't chdir to /");
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lk) != 0) return fail("ERROR: Init daemon: Can't get lockfile!");
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(fd);
        ::unlink(pidPath_);
        std::fprintf(stderr, "Init daemon: Error: initial fork failed: %s\n", std::strerror(err));
        return 0;
    }
    if (child > 0) {
        ::close(fd);  // the daemon holds its own copy and the lock
        return 1;
    }
    // The record lock is not inherited by fork: take it again in the daemon,
    // waiting for the parent, which holds it until it has closed its copy.
    // Trying once lost that race now and then: the daemon gave up and
    // removed its pid file.
    if (::setsid() < 0 || ::fcntl(fd, F_SETLKW, &lk) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        ::unlink(pidPath_);
        return 0;
    }
    char text[32];
    int len = std::snprintf(text, sizeof(text), "%d\n", static_cast<int>(::getpid()));
    if (::write(fd, text, static_cast<size_t>(len)) != len)
        std::printf("WARNING: Init daemon: Something strange happened when saving PID\n");
    pidFd_ = fd;
    std::fflush(stdout);
    for (long d = ProcMaxFd() - 1; d >= 0; --d)
        if (d != fd) ::close(static_cast<int>(d));
    ::umask(0);
    int null = ::open("/dev/null", O_RDWR);
    (void)null;
    if (::dup(0) != 1) std::printf("WARNING: Init daemon: Could not open STDOUT!\n");
    if (::dup(0) != 2) std::printf("WARNING: Init daemon: Could not open STDERR!\n");
    ::setpgid(0, 0);
    return 2;
}

void CInitDaemon::Stop() {
    if (pidFd_ == -1) return;
    ::close(pidFd_);
    ::unlink(pidPath_);
    pidFd_ = -1;
}
