#include "device_db/reopener.h"

#include <unistd.h>

#include <utils/url.h>

namespace device_db {
namespace media {

namespace {

std::string DefaultPort(const std::string& scheme) {
    if (scheme == "rtsp" || scheme == "rtsp-axis") return "554";
    if (scheme == "rtsps") return "322";
    if (scheme == "https" || scheme == "https-flv") return "443";
    if (scheme == "pkst-tcp") return "9091";
    return "80";
}

}  // namespace

void Reopener::Target(const std::string& url, std::string* host, std::string* port) {
    utils::Url parsed;
    if (!parsed.Parse(url, true)) {
        host->clear();
        port->clear();
        return;
    }
    *host = utils::UrlUnescape(parsed.Host());
    *port = parsed.Port().empty() ? DefaultPort(parsed.Scheme()) : parsed.Port();
}

Reopener::Reopener(const std::string& url, Open open, Failed failed, Release release, bool keepConnection,
                   std::string hello)
    : open_(std::move(open)), failed_(std::move(failed)), release_(std::move(release)) {
    Target(url, &look_.host, &look_.port);
    look_.keep = keepConnection && hello.empty();
    look_.hello = std::move(hello);
}

Reopener::~Reopener() { Stop(); }

void Reopener::ScheduleLookLocked(int64_t pauseMs) {
    scheduled_ = ReopenScheduler::Shared().ScheduleLook(pauseMs, look_,
                                                        [this](const ReopenScheduler::LookResult& r) { OnLook(r); });
}

void Reopener::Start() {
    std::lock_guard<std::mutex> l(lock_);
    running_ = true;
    if (!scheduled_) ScheduleLookLocked(0);
}

void Reopener::Again(int64_t pauseMs) {
    std::lock_guard<std::mutex> l(lock_);
    if (!running_ || scheduled_) return;
    if (release_)
        scheduled_ = ReopenScheduler::Shared().Schedule(0, [this, pauseMs] { OnRelease(pauseMs); });
    else
        ScheduleLookLocked(pauseMs);
}

void Reopener::Stop() {
    ReopenScheduler::Id scheduled = 0, current = 0;
    {
        std::lock_guard<std::mutex> l(lock_);
        running_ = false;
        std::swap(scheduled, scheduled_);
        current = current_;
    }
    // Each returns once that entry is neither queued nor running.
    ReopenScheduler::Shared().Cancel(scheduled);
    ReopenScheduler::Shared().Cancel(current);
}

int Reopener::Unanswered() const {
    std::lock_guard<std::mutex> l(lock_);
    return look_.unanswered;
}

void Reopener::OnLook(const ReopenScheduler::LookResult& result) {
    const bool silent = result.kind == ReopenScheduler::LookResult::kNoAnswer ||
                        result.kind == ReopenScheduler::LookResult::kNoReply;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!running_) {
            if (result.fd >= 0) ::close(result.fd);
            return;
        }
        current_ = scheduled_;
        scheduled_ = 0;
        look_.unanswered = silent ? look_.unanswered + 1 : 0;
        if (result.kind == ReopenScheduler::LookResult::kAnswered) look_.known = true;
        // A camera that took the connection and said nothing is asked again
        // after its pause, not watched through it.
        look_.watch = look_.known && result.kind == ReopenScheduler::LookResult::kNoAnswer;
    }
    if (result.kind == ReopenScheduler::LookResult::kAnswered) {
        open_(result.fd);
    } else {
        Failure failure;
        failure.words = result.words;
        failure.noAnswer = silent;
        const int64_t pause = failed_(failure);
        std::lock_guard<std::mutex> l(lock_);
        if (running_ && pause >= 0 && !scheduled_) ScheduleLookLocked(pause);
    }
    std::lock_guard<std::mutex> l(lock_);
    current_ = 0;
}

void Reopener::OnRelease(int64_t pauseMs) {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!running_) return;
        current_ = scheduled_;
        scheduled_ = 0;
    }
    release_();
    std::lock_guard<std::mutex> l(lock_);
    if (running_ && !scheduled_) ScheduleLookLocked(pauseMs);
    current_ = 0;
}

}  // namespace media
}  // namespace device_db
