// Direct chunk writes of many sessions in one io_uring submission.
#include <liburing.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "cc_http/session.h"

namespace http_backend {

namespace {

// Sends per submission: a batch larger than this goes in several.
const unsigned kRingEntries = 256;
// Sessions held at once by one submission. The thread sanitizer follows at
// most 64 locks held by one thread, and each session held is one.
#if defined(__SANITIZE_THREAD__)
const unsigned kGroupMost = 48;
#else
const unsigned kGroupMost = kRingEntries;
#endif
// The most pieces one sendmsg takes (IOV_MAX); a write of more goes alone.
const std::size_t kMostPieces = 1024;

// Each sending thread's own ring, made at its first batch; a thread where the
// kernel refuses io_uring writes socket by socket.
class Ring {
public:
    ~Ring() {
        if (ready_) io_uring_queue_exit(&ring_);
    }
    io_uring* Get() {
        if (!tried_) {
            tried_ = true;
            io_uring_params p{};
            p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
            ready_ = io_uring_queue_init_params(kRingEntries, &ring_, &p) == 0;
            if (!ready_) {
                p = io_uring_params{};
                ready_ = io_uring_queue_init_params(kRingEntries, &ring_, &p) == 0;
            }
        }
        return ready_ ? &ring_ : nullptr;
    }
    // After an error the ring cannot recover from: what it still queues goes
    // with it, and this thread writes socket by socket from now on.
    void Drop() {
        if (ready_) io_uring_queue_exit(&ring_);
        ready_ = false;
    }

private:
    io_uring ring_{};
    bool tried_ = false;
    bool ready_ = false;
};

thread_local Ring t_ring;
thread_local std::vector<iovec> t_pieces;
thread_local std::vector<msghdr> t_messages;

// Waits for the completions of the sends submitted; fills their sent.
void Reap(io_uring* ring, DirectSend* const* slots, unsigned submitted) {
    for (unsigned done = 0; done < submitted;) {
        io_uring_cqe* cqe = nullptr;
        const int r = io_uring_wait_cqe(ring, &cqe);
        if (r == -EINTR) continue;
        if (r < 0) return;  // left at -1: written the asynchronous way
        // A failed or full socket took nothing: the asynchronous write
        // waits for room or reports the error, as after TrySendChunksNow.
        slots[cqe->user_data]->sent = cqe->res > 0 ? long(cqe->res) : 0;
        io_uring_cqe_seen(ring, cqe);
        ++done;
    }
}

// Up to kGroupMost sends, each session's socket held open meanwhile.
void SendGroup(io_uring* ring, DirectSend* begin, DirectSend* end) {
    DirectSend* slots[kRingEntries];
    HttpSession* held[kRingEntries];
    unsigned n = 0, holding = 0;
    std::size_t pieces = 0;
    for (DirectSend* s = begin; s != end; ++s) pieces += s->ranges->size();
    t_pieces.resize(pieces);
    t_messages.resize(std::size_t(end - begin));
    iovec* iov = t_pieces.data();
    for (DirectSend* s = begin; s != end; ++s) {
        const int fd = s->session->BeginDirectSend();
        if (fd < 0) continue;
        held[holding++] = s->session;
        msghdr& m = t_messages[std::size_t(s - begin)];
        m = msghdr{};
        m.msg_iov = iov;
        for (const HttpSession::Bytes& b : *s->ranges) {
            if (b.size == 0) continue;
            iov->iov_base = const_cast<void*>(b.data);
            iov->iov_len = b.size;
            ++iov;
            ++m.msg_iovlen;
        }
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        // MSG_DONTWAIT: a full socket completes at once instead of waiting
        // in the ring for room.
        io_uring_prep_sendmsg(sqe, fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        io_uring_sqe_set_data64(sqe, n);
        slots[n++] = s;
    }
    unsigned submitted = 0;
    bool failed = false;
    while (submitted < n) {
        const int r = io_uring_submit(ring);
        if (r > 0) {
            submitted += unsigned(r);
        } else if (r != -EINTR && r != -EAGAIN) {
            failed = true;
            break;
        }
    }
    Reap(ring, slots, submitted);
    if (failed) t_ring.Drop();
    for (unsigned i = 0; i < holding; ++i) held[i]->EndDirectSend();
}

}  // namespace

void TrySendChunksNowMany(std::vector<DirectSend>& sends) {
    io_uring* ring = sends.size() > 1 ? t_ring.Get() : nullptr;
    for (DirectSend& s : sends) {
        s.sent = -1;
        if (!ring || s.ranges->size() > kMostPieces) s.sent = s.session->TrySendChunksNow(*s.ranges);
    }
    if (!ring) return;
    // The sends not written above, in groups of what one submission holds.
    DirectSend* it = sends.data();
    DirectSend* const last = sends.data() + sends.size();
    while (it != last) {
        while (it != last && it->ranges->size() > kMostPieces) ++it;
        DirectSend* const group = it;
        unsigned count = 0;
        while (it != last && count < kGroupMost && it->ranges->size() <= kMostPieces) {
            ++it;
            ++count;
        }
        if (count && (ring = t_ring.Get()) != nullptr) SendGroup(ring, group, it);
    }
}

}  // namespace http_backend
