// What the bus and the binary log write to their loggers.
#include <stdexcept>

#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "mbus_test_util.h"
#include "utils/binary_log.h"
#include "utils/mbus/msg_container.h"

using namespace utils::mbus;
using mbustest::BusTest;
using mbustest::Latch;
using kvtest::LogCapture;
using mbustest::Record;
using mbustest::Recorder;

TEST_F(BusTest, GivenBusEvents_ThenTheirLogLinesNameTheOperationAndTheBus) {
    LogCapture log({"mbus"});
    ASSERT_TRUE(bus->CreateContext("c", Group("q", 1, 1ul), nullptr));
    EXPECT_TRUE(log.Has("CreateContextUnsafe: <test> Context 'c' registered"));

    std::vector<SbsId> ids;
    EXPECT_FALSE(bus->Subscribe({SbsParams("t", "c", Recorder(nullptr, ""), 0),
                                 SbsParams("t", "unregistered", Recorder(nullptr, ""), 0)},
                                &ids, true));
    EXPECT_TRUE(log.Has("CreateOrGetContextUnsafe: <test> Context 'unregistered' not found"));
    EXPECT_TRUE(log.Has("Subscribe: <test> RegisterHandlers() failed: failed to setup context 'unregistered'"));

    Record r;
    SbsId id = bus->Subscribe(SbsParams("t*", "c", "q",
                                        [&r](const boost::shared_ptr<Msg>& m) -> HandlerResult {
                                            r.Add(std::string(m->GetType()));
                                            if (m->GetType() == "t.throw") throw std::runtime_error("boom");
                                            if (m->GetType() == "t.odd") throw 7;
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    ASSERT_TRUE(bus->Post("t.throw", To("c")));
    ASSERT_TRUE(r.WaitSize(1));
    ASSERT_TRUE(bus->Post("t.odd", To("c")));
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return log.Has("Handle: <test.c> Invoke handler failed: exception: boom. Msg: t.throw") &&
               log.Has("Handle: <test.c> Invoke handler failed: unknown exception. Msg: t.odd");
    }));
    EXPECT_TRUE(log.Has("OnResume: <test.c>  started"));

    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("t.1", To("c", "q")));
    EXPECT_EQ(kPostFailed, bus->Post("t.2", To("c")).GetError());
    EXPECT_TRUE(log.Has("Post: <test.c> 1 of 1 message posts were failed: c.q full, 1 refused"));
    release.Open();
    bus->Stop();
    EXPECT_TRUE(log.Has("OnStop: <test.c>  stopped"));
    EXPECT_TRUE(log.Has("Run: <test.!system> finished"));
}

TEST_F(BusTest, GivenThrowingOverflowHandler_ThenTheClearedQueueIsLogged) {
    LogCapture log({"mbus"});
    GroupParams gp = Group("q", 1, 1ul);
    gp.SetOverflowHandler([](boost::optional<unsigned long>, boost::optional<unsigned long>, MsgContainer&) {
        throw std::runtime_error("no room");
    });
    ASSERT_TRUE(bus->CreateContext("c", gp, nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("t", "c", "q", Recorder(&r, "q"), 0), true);
    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("t", To("c", "q")));
    ASSERT_TRUE(bus->Post("t", To("c", "q")));
    EXPECT_TRUE(log.Has("RunOverflowHandler: <c.q> Got exception: no room. Queue was cleared"));
    release.Open();
}

TEST(BinaryLogLines, GivenClosedLog_ThenWriteAndSearchLogWhyTheyFailed) {
    LogCapture log({"utils"});
    utils::BinaryLog closed;
    utils::BinaryLogMessage m;
    EXPECT_FALSE(closed.Write(m));
    EXPECT_TRUE(log.Has("<utils::binray_log> Failed to write message: binary log is not opened!"));
    EXPECT_FALSE(closed.Search(0, 1, nullptr));
    EXPECT_TRUE(log.Has("<utils::binray_log> Failed to search: binary log is not opened!"));

    kvtest::TempDir dir;
    utils::BinaryLog::Settings s;
    s.indexFilename = dir.file("none/log.idx");
    s.dataFilename = dir.file("log.dat");
    EXPECT_FALSE(closed.Open(s));
    EXPECT_TRUE(log.Has("<utils::binray_log> Failed to open index file: filename=`" + s.indexFilename +
                        "', flags=0x27"));
}
