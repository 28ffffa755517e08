// The threads that help the archive's flusher run a pass: made by the first
// pass that needs them, they wait for the next one until the crew goes (made
// and ended for each pass, seven threads a second cost more than the syncs
// they ran). A thread that cannot be made leaves its share to the others.
//
// Threading: one RunTogether at a time (the flusher holds its pass lock);
// the destructor waits for the helpers to end and must not race a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace local_arc {

class PassCrew {
public:
    PassCrew() = default;
    ~PassCrew();
    PassCrew(const PassCrew&) = delete;
    PassCrew& operator=(const PassCrew&) = delete;

    // Runs work on the calling thread and on up to `helpers` helper threads
    // at once; returns when every run that began has returned, also when one
    // of them threw (which is then thrown here, the caller's first).
    void RunTogether(std::size_t helpers, const std::function<void()>& work);
    // The helper threads made so far.
    std::size_t Helpers();

private:
    void Help();

    // Under lock_: the work the helpers may take up (wanted_ runs of it),
    // the runs taken and those done.
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void()>* work_ = nullptr;
    std::size_t wanted_ = 0, claimed_ = 0, finished_ = 0;
    std::exception_ptr helperError_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace local_arc
