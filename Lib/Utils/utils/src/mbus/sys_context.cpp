#include "sys_context.h"

#include <exception>

#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <boost/system/system_error.hpp>

#include "mbus_log.h"
#include "utils/mbus/context.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"

namespace utils {
namespace mbus {
namespace detail {

namespace {
const unsigned long kSysFinalQueueSize = 200;
const int kSysFinalBatch = 10;
}  // namespace

SysContext::SysContext(const boost::string_view& name)
    : io_(new boost::asio::io_context()), finalQueue_(kSysFinalQueueSize, false, true),
      name_(name.data(), name.size()) {
    work_.emplace(boost::asio::make_work_guard(*io_));
    runTask_ = utils::InvokeAsyncTask(boost::bind(&SysContext::Run, this));
}

SysContext::~SysContext() {
    if (runTask_) {
        // Stop was not called (the owner failed half-way through its own
        // construction): end the loop rather than leave a thread behind.
        Cancel();
        runTask_->Wait();
    }
}

void SysContext::Run() {
    for (;;) {
        try {
            boost::system::error_code ec;
            io_->run(ec);
            if (ec) throw boost::system::system_error(ec);
            break;
        } catch (const std::exception& e) {
            MBUS_LOG_ERROR << "Run" << ": " << "<" << name_ << "> " << "Run(): exception: " << e.what();
        } catch (...) {
            MBUS_LOG_ERROR << "Run" << ": " << "<" << name_ << "> " << "Run(): unknown exception";
        }
    }
    MBUS_LOG_DEBUG << "Run" << ": " << "<" << name_ << "> " << "finished";
}

void SysContext::Post(const boost::function<void()>& fn) { boost::asio::post(*io_, fn); }

Result SysContext::PostLater(const boost::shared_ptr<Msg>& msg, unsigned delayMs, MsgBus* bus, const Addr& addr) {
    boost::shared_ptr<DeferredMsgCtl> ctl(new DeferredMsgCtl(msg, *io_));
    try {
        ctl->timer.expires_after(boost::chrono::milliseconds(delayMs));
    } catch (const boost::system::system_error& e) {
        MBUS_LOG_ERROR << "PostLater" << ": " << "<" << name_ << "> " << "PostTimer(): error: " << e.code().message();
        return kTimerFailed;
    }
    ctl->timer.async_wait([bus, ctl, addr](const boost::system::error_code& e) {
        SysContext::OnDeferredMsgTime(bus, e, ctl, addr);
    });
    return kSuccess;
}

void SysContext::OnDeferredMsgTime(MsgBus* bus, const boost::system::error_code& ec,
                                   const boost::shared_ptr<DeferredMsgCtl>& ctl, const Addr& addr) {
    if (ec) return;
    bus->Post(ctl->msg, MsgParams().SetAddr(addr));
}

void SysContext::Finalize(const boost::shared_ptr<Context>& ctx) {
    {
        FinalQueue::Lock lock(finalQueue_);
        if (lock.PushEnabled()) {
            finalQueue_.PushUnsafe(lock.GetUniqueLock(), ctx, FinalQueue::BackProxy(),
                                   utils::tsq::OverflowPolicy::kGrow, 0, false);
        }
        // Taking switched on is the mark that a finishing pass is scheduled.
        if (lock.PopEnabled()) return;
        lock.SetPopEnabled(true);
    }
    Post(boost::bind(&SysContext::OnFinishTasks, this));
}

void SysContext::OnFinishTasks() {
    for (int i = 0; i < kSysFinalBatch; ++i) {
        boost::shared_ptr<Context> ctx;
        {
            FinalQueue::Lock lock(finalQueue_);
            if (lock.PopFront(&ctx, utils::tsq::UnderflowPolicy::kNoWait, 0) != utils::tsq::Error::kOk) {
                lock.SetPopEnabled(false);
                return;
            }
        }
        ctx->Stop();
    }
    FinalQueue::Lock lock(finalQueue_);
    if (lock.Size() != 0) {
        Post(boost::bind(&SysContext::OnFinishTasks, this));
    } else {
        lock.SetPopEnabled(false);
    }
}

void SysContext::Cancel() { io_->stop(); }

void SysContext::Stop() {
    if (runTask_) {
        runTask_->Wait();
        runTask_.reset();
    }
    {
        FinalQueue::Lock lock(finalQueue_);
        if (!lock.PopEnabled()) lock.SetPopEnabled(true);
    }
    for (;;) {
        boost::shared_ptr<Context> ctx;
        {
            FinalQueue::Lock lock(finalQueue_);
            if (lock.Size() == 0) return;
            finalQueue_.PopUnsafe(lock.GetUniqueLock(), &ctx, FinalQueue::FrontProxy(),
                                  utils::tsq::UnderflowPolicy::kNoWait, 0, true);
        }
        if (ctx) ctx->Stop();
    }
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
