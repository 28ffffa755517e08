// The bus's system context: one thread running an I/O loop that delivers
// delayed messages (on the steady clock), runs posted functions and stops
// contexts that lost their last subscription (a context cannot stop itself
// on its own consumer). Post, PostLater, Finalize and Cancel may be called
// from any thread; Stop (after Cancel) joins the run thread, so not from it.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/chrono.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "utils/async_task.h"
#include "utils/mbus/addr.h"
#include "utils/mbus/result.h"
#include "utils/threadsafe_queue.h"

namespace utils {
namespace mbus {

class Msg;
class MsgBus;

namespace detail {

class Context;

class SysContext {
public:
    using SteadyTimer = boost::asio::basic_waitable_timer<boost::chrono::steady_clock>;
    struct DeferredMsgCtl {
        DeferredMsgCtl(const boost::shared_ptr<Msg>& m, boost::asio::io_context& io) : msg(m), timer(io) {}
        boost::shared_ptr<Msg> msg;
        SteadyTimer timer;
    };

    explicit SysContext(const boost::string_view& name);
    ~SysContext();
    SysContext(const SysContext&) = delete;
    SysContext& operator=(const SysContext&) = delete;

    void Run();
    void Post(const boost::function<void()>& fn);
    Result PostLater(const boost::shared_ptr<Msg>& msg, unsigned delayMs, MsgBus* bus, const Addr& addr);
    static void OnDeferredMsgTime(MsgBus* bus, const boost::system::error_code& ec,
                                  const boost::shared_ptr<DeferredMsgCtl>& ctl, const Addr& addr);
    void Finalize(const boost::shared_ptr<Context>& ctx);
    void OnFinishTasks();
    void Cancel();
    void Stop();

    const std::string& GetName() const { return name_; }

private:
    using FinalQueue = utils::tsq::ThreadsafeQueue<boost::shared_ptr<Context>>;

    boost::shared_ptr<boost::asio::io_context> io_;
    boost::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    boost::shared_ptr<utils::AsyncTaskResult> runTask_;
    FinalQueue finalQueue_;
    std::string name_;
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
