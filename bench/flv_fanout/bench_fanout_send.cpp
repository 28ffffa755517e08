// One camera's frame to many viewers' sockets: the fan-out's per-socket
// non-blocking sendmsg against one io_uring submission of a sendmsg per
// socket (MSG_DONTWAIT, so that a full socket completes at once with EAGAIN
// as the per-socket write returns it), on loopback TCP, in the same run.
// Each round sends one ~3 KB frame as three pieces (chunk header, tag,
// trailer), as the live FLV writes do; a reader thread drains the client
// ends. Prints the sending thread's CPU per socket write for each way and
// their ratio (io_uring / sendmsg; below 1 means io_uring is cheaper).
//
//   bench_fanout_send [--rounds R] [N ...]   (default: 1000 rounds; 100 1000 viewers)
#include <fcntl.h>
#include <liburing.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "bench_util.h"

namespace {

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Pair {
    int server = -1;
    int client = -1;
};

// n connected loopback pairs; the server ends are the viewers' sockets.
std::vector<Pair> Connect(int n) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("bench_fanout_send: listen");
        std::exit(1);
    }
    std::vector<Pair> pairs(static_cast<size_t>(n));
    for (Pair& p : pairs) {
        p.client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(p.client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            (p.server = ::accept(listener, nullptr, nullptr)) < 0) {
            std::perror("bench_fanout_send: connect");
            std::exit(1);
        }
        const int one = 1;
        ::setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ::fcntl(p.server, F_SETFL, ::fcntl(p.server, F_GETFL) | O_NONBLOCK);
        ::fcntl(p.client, F_SETFL, ::fcntl(p.client, F_GETFL) | O_NONBLOCK);
    }
    ::close(listener);
    return pairs;
}

// Reads every client end until stopped.
void Drain(const std::vector<Pair>& pairs, const std::atomic<bool>& stop) {
    const int ep = epoll_create1(0);
    for (size_t i = 0; i < pairs.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = pairs[i].client;
        epoll_ctl(ep, EPOLL_CTL_ADD, pairs[i].client, &e);
    }
    std::vector<epoll_event> events(1024);
    std::vector<char> buf(65536);
    while (!stop) {
        const int k = epoll_wait(ep, events.data(), int(events.size()), 10);
        for (int i = 0; i < k; ++i)
            while (::recv(events[size_t(i)].data.fd, buf.data(), buf.size(), 0) > 0) {
            }
    }
    ::close(ep);
}

struct Result {
    double threadCpu = 0;   // the sending thread's
    double processCpu = 0;  // the whole process's, the reader and io_uring's workers too
    uint64_t writes = 0;
    uint64_t full = 0;  // writes that found the socket full or took part of the frame
};

struct Frame {
    char header[8] = "bb8\r\n";
    std::vector<char> tag = std::vector<char>(3000, 'x');
    char trailer[2] = {'\r', '\n'};
    iovec iov[3];
    Frame() {
        iov[0] = {header, 5};
        iov[1] = {tag.data(), tag.size()};
        iov[2] = {trailer, 2};
    }
    size_t Size() const { return 5 + tag.size() + 2; }
};

// A round every 2 ms: the reader keeps the sockets from filling.
template <class Round>
Result Run(const std::vector<Pair>& pairs, int rounds, Round round) {
    std::atomic<bool> stop{false};
    std::thread reader([&] { Drain(pairs, stop); });
    Result r;
    const double t0 = ThreadCpu(), p0 = ProcessCpu();
    auto next = bench::Clock::now();
    for (int i = 0; i < rounds; ++i) {
        next += std::chrono::milliseconds(2);
        round(r);
        std::this_thread::sleep_until(next);
    }
    r.threadCpu = ThreadCpu() - t0;
    r.processCpu = ProcessCpu() - p0;
    stop = true;
    reader.join();
    return r;
}

Result PerSocket(const std::vector<Pair>& pairs, int rounds, Frame& f) {
    return Run(pairs, rounds, [&](Result& r) {
        for (const Pair& p : pairs) {
            msghdr m{};
            m.msg_iov = f.iov;
            m.msg_iovlen = 3;
            const ssize_t n = ::sendmsg(p.server, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
            ++r.writes;
            r.full += n != ssize_t(f.Size());
        }
    });
}

// One submission for all the sockets of a round, its completions reaped at
// once; with fixed files the sockets are registered with the ring first.
Result Uring(const std::vector<Pair>& pairs, int rounds, Frame& f, bool fixed) {
    io_uring ring{};
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
    const unsigned entries = unsigned(pairs.size() < 4096 ? 4096 : pairs.size());
    if (io_uring_queue_init_params(entries, &ring, &params) < 0) {
        params = io_uring_params{};
        if (io_uring_queue_init_params(entries, &ring, &params) < 0) {
            std::fprintf(stderr, "bench_fanout_send: io_uring is not available here\n");
            std::exit(1);
        }
    }
    std::vector<int> fds;
    for (const Pair& p : pairs)
        fds.push_back(p.server);
    if (fixed && io_uring_register_files(&ring, fds.data(), unsigned(fds.size())) < 0) {
        std::fprintf(stderr, "bench_fanout_send: io_uring_register_files failed\n");
        std::exit(1);
    }
    msghdr m{};
    m.msg_iov = f.iov;
    m.msg_iovlen = 3;
    Result res = Run(pairs, rounds, [&](Result& r) {
        for (size_t i = 0; i < fds.size(); ++i) {
            io_uring_sqe* sqe = io_uring_get_sqe(&ring);
            io_uring_prep_sendmsg(sqe, fixed ? int(i) : fds[i], &m, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (fixed)
                sqe->flags |= IOSQE_FIXED_FILE;
        }
        io_uring_submit_and_wait(&ring, unsigned(fds.size()));
        unsigned head = 0, seen = 0;
        io_uring_cqe* cqe = nullptr;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            r.full += cqe->res != int(f.Size());
        }
        io_uring_cq_advance(&ring, seen);
        r.writes += seen;
    });
    io_uring_queue_exit(&ring);
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1000;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {100, 1000};
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const int most = *std::max_element(counts.begin(), counts.end());
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * rlim_t(most) + 256);
    setrlimit(RLIMIT_NOFILE, &files);
    Frame frame;
    for (int n : counts) {
        const std::vector<Pair> pairs = Connect(n);
        // Interleaved, so that the machine's load falls on each way alike.
        Result a = PerSocket(pairs, rounds, frame);
        Result b = Uring(pairs, rounds, frame, false);
        Result c = Uring(pairs, rounds, frame, true);
        auto us = [](double cpu, uint64_t writes) { return writes ? cpu / double(writes) * 1e6 : 0.0; };
        std::printf("N=%d sockets, %d rounds of a %zu-byte frame\n", n, rounds, frame.Size());
        std::printf("  sendmsg per socket: %.2f us per write (thread), %.2f us (process), %llu short\n",
                    us(a.threadCpu, a.writes), us(a.processCpu, a.writes), (unsigned long long)a.full);
        std::printf("  io_uring, one submission: %.2f us per write (thread), %.2f us (process), %llu short\n",
                    us(b.threadCpu, b.writes), us(b.processCpu, b.writes), (unsigned long long)b.full);
        std::printf("  io_uring, fixed files: %.2f us per write (thread), %.2f us (process), %llu short\n",
                    us(c.threadCpu, c.writes), us(c.processCpu, c.writes), (unsigned long long)c.full);
        std::printf("  ratio (sending thread's CPU, io_uring / sendmsg): %.2f, fixed files %.2f\n",
                    a.threadCpu > 0 ? b.threadCpu / a.threadCpu : 0, a.threadCpu > 0 ? c.threadCpu / a.threadCpu : 0);
        std::fflush(stdout);
        for (const Pair& p : pairs) {
            ::close(p.server);
            ::close(p.client);
        }
    }
    return 0;
}
