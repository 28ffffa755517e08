#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <boost/optional/optional_io.hpp>
#include <kvtest/kvtest.h>
#include <boost/shared_ptr.hpp>

#include "archive_recording/record_messages.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"

namespace {

using namespace cc_archive;

const utils::StreamId kStream(utils::EntityId(1));  // s#65536
const utils::StreamId kInvalid;

TEST(RecordMessages, MakersGiveTheTextsOfTheirFamilies) {
    struct Case {
        std::string made;
        const char* expected;
    } cases[] = {
        {MakeArchiveRecordBaseMsg(), "orv.archive.write"},
        {MakeArchiveRecordStartMsgType(kStream), "orv.archive.write.start.s#65536"},
        {MakeArchiveRecordStartMsgType(kInvalid), "orv.archive.write.start.s#-1"},
        {MakeArchiveRecordStartSbs(kStream), "orv.archive.write.start.s#65536"},
        {MakeArchiveRecordStartSbs(kInvalid), "orv.archive.write.start.s#*"},
        {MakeArchiveRecordStopMsgType(kStream), "orv.archive.write.stop.s#65536"},
        {MakeArchiveRecordStoptSbs(kInvalid), "orv.archive.write.stop.s#*"},
        {MakeArchiveRecordStoptSbs(kStream), "orv.archive.write.stop.s#65536"},
        {MakeArchiveRecordEndMarkerMsgType(kStream), "orv.archive.write.marker.s#65536"},
        {MakeArchiveRecordEndMarkerSbs(kInvalid), "orv.archive.write.marker.s#*"},
        {MakeArchiveRecordCtlBaseMsg(), "orv.archive.record_ctl"},
        {MakeArchiveRecordCtlStartMsg(), "orv.archive.record_ctl.start"},
        {MakeArchiveRecordCtlStartMsg(kStream), "orv.archive.record_ctl.start.s#65536"},
        {MakeArchiveRecordCtlStartMsg(kInvalid), "orv.archive.record_ctl.start"},
        {MakeArchiveRecordCtlStartSbs(), "orv.archive.record_ctl.start.*"},
        {MakeArchiveRecordCtlStopMsg(kStream), "orv.archive.record_ctl.stop.s#65536"},
        {MakeArchiveRecordCtlStopMsg(kInvalid), "orv.archive.record_ctl.stop"},
        {MakeArchiveRecordCtlStopSbs(), "orv.archive.record_ctl.stop.*"},
        {MakeArchiveRecordCtlCheckMsg(utils::StreamId(131073)), "orv.archive.record_ctl.check.s#131073"},
        {MakeArchiveRecordCtlCheckSbs(), "orv.archive.record_ctl.check.*"},
        {MakeArchiveRecordEventBaseMsg(), "orv.archive.record_event"},
        {MakeArchiveRecordEventStartMsg(), "orv.archive.record_event.on"},
        {MakeArchiveRecordEventStartMsg(kStream), "orv.archive.record_event.on.s#65536"},
        {MakeArchiveRecordEventStartSbs(), "orv.archive.record_event.on.*"},
        {MakeArchiveRecordEventStopMsg(kInvalid), "orv.archive.record_event.off"},
        {MakeArchiveRecordEventStopMsg(kStream), "orv.archive.record_event.off.s#65536"},
        {MakeArchiveRecordEventStopSbs(), "orv.archive.record_event.off.*"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.made);
}

TEST(RecordMessages, GivenMeta_WhenMakeRecordMsg_ThenPlainMessageWithACopy) {
    ArchiveRecordMeta meta;
    meta.source = "manual#admin";
    meta.duration = 3000u;
    meta.prerecord_time = 5000;
    meta.postrecord_time = 7000;
    meta.data["camera"] = "front";

    auto off = MakeRecordMsg(kStream, false, meta, "");
    ASSERT_TRUE(off);
    EXPECT_EQ("orv.archive.record_event.off.s#65536", off->GetType());
    EXPECT_TRUE(off->GetResponseType().empty());
    EXPECT_FALSE(off->IsMutable());
    meta.source = "changed";  // the message holds its own copy
    const ArchiveRecordMeta* held = off->GetData<ArchiveRecordMeta>();
    ASSERT_NE(nullptr, held);
    EXPECT_EQ("manual#admin", held->source);
    EXPECT_EQ(boost::optional<std::uint32_t>(3000u), held->duration);
    EXPECT_FALSE(held->expire_time);
    EXPECT_EQ(5000u, held->prerecord_time);
    EXPECT_EQ(7000u, held->postrecord_time);
    EXPECT_EQ("front", held->data["camera"].asString());

    auto on = MakeRecordMsg(kStream, true, ArchiveRecordMeta(), "orv.reply.x");
    EXPECT_EQ("orv.archive.record_event.on.s#65536", on->GetType());
    EXPECT_EQ("orv.reply.x", on->GetResponseType());
    const ArchiveRecordMeta* empty = on->GetData<ArchiveRecordMeta>();
    ASSERT_NE(nullptr, empty);
    EXPECT_TRUE(empty->source.empty());
    EXPECT_TRUE(empty->data.isNull());
    EXPECT_EQ(0u, empty->prerecord_time);
}

}  // namespace

namespace {

TEST(RecordMessages, GivenBurstBeyondTwoHundred_WhenPostedToArchiveContext_ThenNoneIsRefused) {
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("rec"));
    ASSERT_TRUE(cc_archive::CreateArchiveContext(bus));
    EXPECT_EQ(utils::mbus::kAlreadyExists, cc_archive::CreateArchiveContext(bus));  // a second part joins it

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> handled{0};
    auto sbs = bus->Subscribe(
        utils::mbus::SbsParams(cc_archive::MakeArchiveRecordStoptSbs(utils::StreamId()), cc_archive::kMsgBusArchiveContext,
                               [&](const boost::shared_ptr<utils::mbus::Msg>&) {
                                   std::unique_lock<std::mutex> l(m);
                                   cv.wait(l, [&] { return release; });  // the context thread is busy
                                   ++handled;
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    const int kPosts = 1000;
    int refused = 0;
    for (int i = 0; i < kPosts; ++i)
        if (!bus->Post(cc_archive::MakeArchiveRecordStopMsgType(utils::StreamId(65536 + i)), utils::mbus::MsgParams()))
            ++refused;
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(0, refused);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return handled == kPosts; }));
}

}  // namespace
