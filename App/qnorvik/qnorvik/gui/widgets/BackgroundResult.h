// A value made by a run on the desktop's worker pool (WorkerPool::Desktop)
// and read on the GUI thread. The run stores its value in a state of this
// code's own, under a mutex with a condition variable, so the hand-over is
// ordered in terms the thread checker sees; done(), when given, gets a
// copy through a ReplyChannel to its context.
//
// RunInBackground and done() belong to the GUI thread; the accessors may be
// called from any thread. A BackgroundResult made by default stands for no
// run: it is done, with a default value. result() waits for the end and
// then gives the value (a default one when the run threw or the pool
// refused it, as it does once stopped).
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "startup/Log.h"
#include "widgets/ReplyChannel.h"
#include "widgets/WorkerPool.h"

template <class R>
class BackgroundResult {
public:
    struct State {
        explicit State(bool ended) : done(ended) {}
        void Finish(R v) {
            {
                std::lock_guard<std::mutex> guard(lock);
                value = std::move(v);
                done = true;
            }
            ended.notify_all();
        }
        mutable std::mutex lock;
        std::condition_variable ended;
        bool done;
        R value{};
    };

    BackgroundResult() : state_(std::make_shared<State>(true)) {}
    explicit BackgroundResult(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool IsDone() const {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->done;
    }
    void Wait() const {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->ended.wait(guard, [this] { return state_->done; });
    }
    // True once done; waits at most ms.
    bool WaitFor(int ms) const {
        std::unique_lock<std::mutex> guard(state_->lock);
        return state_->ended.wait_for(guard, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                      [this] { return state_->done; });
    }
    R result() const {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->ended.wait(guard, [this] { return state_->done; });
        return state_->value;
    }
    // The same run.
    bool operator==(const BackgroundResult& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<State> state_;
};

// Runs work() on the desktop's pool. When the run has ended, done(value) is
// called on context's thread, unless context is gone by then (nothing is
// called); a run the pool refuses calls done with a default value. The work
// must own what it uses: it may outlive the caller's objects until the pool
// stops.
template <class R, class F, class D>
BackgroundResult<R> RunInBackground(F work, QObject* context, D done) {
    auto state = std::make_shared<typename BackgroundResult<R>::State>(false);
    std::shared_ptr<ReplyChannel> reply;
    if (context) reply = ReplyChannel::Open(context);
    auto hand = [reply, done](const R& value) {
        if (reply) reply->Post([reply, done, value]() mutable {
            reply->Close();
            done(value);
        });
    };
    const bool posted = WorkerPool::Desktop().Post([state, work, hand]() mutable {
        R value{};
        try {
            value = work();
        } catch (const std::exception& e) {
            QNORVIK_LOG(Error) << "RunInBackground: the run failed: " << e.what();
        } catch (...) {
            QNORVIK_LOG(Error) << "RunInBackground: the run failed with an unknown exception";
        }
        state->Finish(value);
        hand(value);
    });
    if (!posted) {
        QNORVIK_LOG(Warning) << "RunInBackground: the worker pool is stopped; the run is not made";
        state->Finish(R{});
        hand(R{});
    }
    return BackgroundResult<R>(state);
}

// Without a reply: watch the result itself.
template <class R, class F>
BackgroundResult<R> RunInBackground(F work) {
    return RunInBackground<R>(std::move(work), nullptr, [](const R&) {});
}
