// One place among the previews that may transcode at once.
#pragma once

#include <atomic>

namespace cc_http_backend {

// Taken when a preview starts; given back as soon as the preview has its
// answer (its picture is made; its connection may take a while to wind
// down, and a viewer's next preview must not find the place still taken),
// or when the handler ends without one.
class PreviewSlot {
public:
    explicit PreviewSlot(std::atomic<int>& taken) : taken_(taken) {}
    ~PreviewSlot() { Release(); }
    PreviewSlot(const PreviewSlot&) = delete;
    PreviewSlot& operator=(const PreviewSlot&) = delete;

    // False, and nothing taken, when `most` are taken already.
    bool Take(unsigned most) {
        if (++taken_ > int(most)) {
            --taken_;
            return false;
        }
        held_.store(true);
        return true;
    }
    void Release() {
        if (held_.exchange(false))
            --taken_;
    }

private:
    std::atomic<int>& taken_;
    std::atomic<bool> held_{false};
};

}  // namespace cc_http_backend
