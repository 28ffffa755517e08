// The system context: posted functions, and contexts handed over for stopping.
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "../../src/mbus/sys_context.h"
#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "utils/mbus/thread_context.h"

using namespace utils::mbus;

namespace {

boost::shared_ptr<detail::Context> SysTestContext(const std::string& name,
                                                  const boost::shared_ptr<detail::SysContext>& sys) {
    const ContextParams params(name, ContextParams::kThreadContext, 0);
    boost::shared_ptr<detail::Context> ctx(new detail::ThreadContext(name, name, params, nullptr),
                                           &detail::Context::Delete);
    ctx->Setup(GroupParams("", GroupParams::kUnlimited, GroupParams::kUnlimited, GroupParams::kRefuse,
                           GroupParams::OverflowHandler(), 0, GroupParams::kPriorityNormal),
               sys);
    return ctx;
}

}  // namespace

TEST(MbusSysContext, GivenAThrowingFunction_ThenItIsLoggedAndLaterFunctionsStillRun) {
    kvtest::LogCapture log({"mbus"});
    boost::shared_ptr<detail::SysContext> sys(new detail::SysContext("bus.!system"));
    std::atomic<bool> ran{false};
    sys->Post([] { throw std::runtime_error("bad job"); });
    sys->Post([&ran] { ran = true; });
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(log.Has("Run: <bus.!system> Run(): exception: bad job"));
    sys->Cancel();
    sys->Stop();
}

TEST(MbusSysContext, GivenManyContextsToFinalize_ThenAllAreStoppedInPassesAndLaterOnesStillScheduled) {
    boost::shared_ptr<detail::SysContext> sys(new detail::SysContext("!system"));
    std::vector<boost::shared_ptr<detail::Context>> contexts;
    for (int i = 0; i < 25; ++i) contexts.push_back(SysTestContext("f" + std::to_string(i), sys));
    for (const auto& c : contexts) sys->Finalize(c);
    for (const auto& c : contexts) {
        EXPECT_TRUE(kvtest::WaitUntil([&] { return c->GetState() == detail::Context::kStopped; }));
    }
    // The mark is clear again: a further hand-over schedules a new pass.
    boost::shared_ptr<detail::Context> late = SysTestContext("late", sys);
    sys->Finalize(late);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return late->GetState() == detail::Context::kStopped; }));
    sys->Cancel();
    sys->Stop();
}

TEST(MbusSysContext, GivenContextsStillQueued_WhenStopped_ThenStopStopsThemItself) {
    boost::shared_ptr<detail::SysContext> sys(new detail::SysContext("!system"));
    sys->Cancel();  // nothing runs on the loop any more
    boost::shared_ptr<detail::Context> a = SysTestContext("a", sys);
    boost::shared_ptr<detail::Context> b = SysTestContext("b", sys);
    sys->Finalize(a);
    sys->Finalize(b);
    EXPECT_NE(detail::Context::kStopped, a->GetState());
    sys->Stop();
    EXPECT_EQ(detail::Context::kStopped, a->GetState());
    EXPECT_EQ(detail::Context::kStopped, b->GetState());
}
