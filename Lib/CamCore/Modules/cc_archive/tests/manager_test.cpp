#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/property_map.h>
#include <utils/time.h>
#include <local_arc/database_manager.h>

#include "cc_archive/archive_manager.h"
#include "cc_archive/archive_monitoring.h"
#include "fake_archive.h"

using cc_archive::ArchiveManager;
using cc_archive::ArchiveMonitoring;
using archive_test::FakeArchive;

namespace {

CamCore::ArchiveSettings Archive(int id, const std::string& url, std::vector<int> cameras = {}) {
    CamCore::ArchiveSettings s;
    s.id = utils::EntityId(id);
    s.name = "archive " + std::to_string(id);
    s.path = url;
    for (int c : cameras) s.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(c), 1});
    return s;
}

utils::StreamId Cam(int c) { return utils::CameraStreamId(utils::EntityId(c)); }

// Answers every external query with a fake archive and remembers the module.
struct ExternalModules {
    explicit ExternalModules(bool answer = true) {
        cc_archive::SetExternalArchiveQuery([this, answer](const std::string& module, const utils::PropertyMap&,
                                                           boost::shared_ptr<video_arch2::AbstractRecStore>* a) {
            modules.push_back(module);
            if (!answer) return -4;
            *a = boost::make_shared<FakeArchive>(false);
            return 0;
        });
    }
    ~ExternalModules() { cc_archive::SetExternalArchiveQuery({}); }
    std::vector<std::string> modules;
};

class FakeWriter : public cc_archive::ArchiveRecordWriterBase {
public:
    bool Start() override {
        ++starts;
        return true;
    }
    void Stop() override { ++stops; }
    ArchiveMonitoring::StreamStatus GetRecordsInfo() const override { return status; }
    bool GetRemovedInfo(const utils::StreamId& stream, StreamQuality quality,
                        ArchiveMonitoring::StreamInfo* info) const override {
        const auto s = removed.find(stream);
        if (s == removed.end() || !s->second.count(quality)) return false;
        *info = s->second.at(quality);
        return true;
    }
    int starts = 0, stops = 0;
    ArchiveMonitoring::StreamStatus status, removed;
};

}  // namespace

TEST(ArchiveManager, KindComesFromTheUrlSchemeAndNamesTheModule) {
    ExternalModules modules;
    ArchiveManager m(nullptr);
    struct Case {
        const char* url;
        const char* module;
    } cases[] = {{"/var/lib/archive", "async_sqlite"},
                 {"C:/archive", "async_sqlite"},
                 {"isapi://10.0.0.5/ch1", "isapi"},
                 {"kdsp-local://x", "kdsp_local"},
                 {"dahua-bridge://cam", "dahua_bridge"}};
    int id = 1;
    for (const Case& c : cases) {
        EXPECT_TRUE(m.Create(Archive(id, c.url, {id}))) << c.url;
        ASSERT_EQ(modules.modules.size(), static_cast<size_t>(id));
        EXPECT_EQ(modules.modules.back(), c.module) << c.url;
        // An archive on a device: read-only, so the stream uses an external archive.
        EXPECT_TRUE(m.IsExternalArchiveUsed(Cam(id)));
        ++id;
    }
    EXPECT_EQ(m.GetArchiveCount(), 5);
    EXPECT_FALSE(m.GetRecStore(Cam(99)));
    EXPECT_FALSE(m.IsExternalArchiveUsed(Cam(99)));
    EXPECT_EQ(m.GetRecordsInfo().at(utils::EntityId(3)).first.mode, "r");
}

TEST(ArchiveManager, DisabledAndDuplicateFoldersAreRefused) {
    kvtest::TempDir dir;
    ArchiveManager m(nullptr);
    CamCore::ArchiveSettings off = Archive(1, dir.file("a"), {1});
    off.useArchive = false;
    EXPECT_FALSE(m.Create(off));
    EXPECT_FALSE(m.Create(Archive(2, "", {1})));

    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
    ASSERT_TRUE(m.Create(Archive(3, dir.file("b"), {3})));
    // The same folder by another spelling or through a symbolic link.
    ASSERT_EQ(symlink(dir.file("b").c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(m.Create(Archive(4, dir.file("b") + "/", {4})));
    EXPECT_FALSE(m.Create(Archive(5, dir.path() + "/./x/../b", {5})));
    EXPECT_FALSE(m.Create(Archive(6, dir.file("link"), {6})));
    EXPECT_EQ(m.GetArchiveCount(), 1);
    EXPECT_TRUE(m.GetRecStore(Cam(3)));
    EXPECT_FALSE(m.GetRecStore(Cam(4)));
    EXPECT_FALSE(m.IsExternalArchiveUsed(Cam(3)));

    const ArchiveManager::RecordsInfo info = m.GetRecordsInfo();
    EXPECT_EQ(info.at(utils::EntityId(1)).first.status, "disabled");
    EXPECT_EQ(info.at(utils::EntityId(2)).first.status, "disabled");
    EXPECT_EQ(info.at(utils::EntityId(3)).first.status, "ok");
    EXPECT_EQ(info.at(utils::EntityId(3)).first.mode, "rw");
    EXPECT_EQ(info.at(utils::EntityId(4)).first.status, "");  // refused, never created

    ArchiveMonitoring mon(m, nullptr);
    const Json::Value all = mon.RecordStatus();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0]["status"].asString(), "disabled");
    EXPECT_FALSE(all[0].isMember("mode"));
    EXPECT_FALSE(all[0].isMember("streams"));
    EXPECT_TRUE(mon.RecordStatus(Cam(3)).isNull());  // no writer: no stream status
}

// The journal's line of an archive that cannot open names it by its name
// and folder, with no tag of the manager's own ("<manager> entity=7").
TEST(ArchiveManager, GivenAnArchiveThatCannotOpen_ThenItsErrorLineNamesItsNameAndFolder) {
    kvtest::TempDir dir;
    // A file stands where the archive's folder would be made.
    kvtest::WriteFile(dir.file("blocker"), "a file");
    const std::string url = dir.file("blocker/archive");
    kvtest::LogCapture log;
    ArchiveManager m(nullptr);
    EXPECT_FALSE(m.Create(Archive(7, url, {7})));
    int named = 0;
    for (const std::string& e : log.Lines(orvlog::Error)) {
        if (e.find("archive \"archive 7\" (" + url + "): failed to create async-sqlite") == 0) ++named;
        EXPECT_EQ(e.find("<manager>"), std::string::npos) << e;
    }
    EXPECT_EQ(named, 1);
}

TEST(ArchiveManager, AnArchiveThatFailedToOpenIsRetried) {
    kvtest::TempDir dir;
    // A file stands where the archive's folder would be made.
    kvtest::WriteFile(dir.file("blocker"), "a file");
    const std::string url = dir.file("blocker/later");
    int64_t now = 1000;
    ArchiveManager m(nullptr);
    m.SetClock([&now] { return now; });
    std::vector<std::shared_ptr<FakeWriter>> writers;
    m.SetRecordWriterFactory([&writers](const boost::shared_ptr<video_arch2::AbstractRecStore>&,
                                        const CamCore::ArchiveSettings&, const CamCore::CommonArchiveSettings&,
                                        const boost::shared_ptr<utils::mbus::MsgBus>&) {
        writers.push_back(std::make_shared<FakeWriter>());
        return writers.back();
    });
    EXPECT_FALSE(m.Create(Archive(7, url, {7})));
    EXPECT_FALSE(m.GetRecStore(Cam(7)));
    ArchiveMonitoring mon(m, nullptr);
    Json::Value status = mon.RecordStatus();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["status"].asString(), "error");
    // The cause, for the administrator who reads the status.
    EXPECT_EQ(status[0]["description"].asString(),
              "failed to create: cannot make " + url + ": Not a directory; " + dir.file("blocker") +
                  " is not a folder: move it away; its cameras record nothing until it opens, tried again every 30 s");
    EXPECT_TRUE(m.Start(CamCore::CommonArchiveSettings(), {Cam(7)}));
    EXPECT_TRUE(writers.empty());

    // Mended: the retry makes the folder, and says how long the archive was out.
    ASSERT_EQ(unlink(dir.file("blocker").c_str()), 0);
    EXPECT_FALSE(m.GetRecStore(Cam(7)));  // not before the retry interval has passed
    now += cc_archive::kArchiveRetryIntervalMs;
    kvtest::LogCapture log({"ccdll"});
    EXPECT_TRUE(m.GetRecStore(Cam(7)));
    EXPECT_TRUE(log.Contains("RetryFailedArchives: <manager> entity=7: archive \"archive 7\" (" + url +
                             ") opened after 30 s in which its cameras recorded nothing"));
    EXPECT_EQ(m.GetArchiveCount(), 1);
    status = mon.RecordStatus();
    EXPECT_EQ(status[0]["status"].asString(), "ok");
    EXPECT_EQ(status[0]["mode"].asString(), "rw");
    EXPECT_FALSE(status[0].isMember("description"));
    // Opened while the manager runs: its writer starts at once.
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_EQ(writers[0]->starts, 1);
    m.Stop();
    EXPECT_EQ(writers[0]->stops, 1);
}

TEST(ArchiveManager, StartGivesWritableArchivesTheirWritersAndStatusReportsThem) {
    kvtest::TempDir dir;
    ExternalModules modules(false);  // no module serves any kind: the local archive is made
    std::vector<std::shared_ptr<FakeWriter>> writers;
    ArchiveManager m(nullptr);
    m.SetRecordWriterFactory([&writers](const boost::shared_ptr<video_arch2::AbstractRecStore>& a,
                                        const CamCore::ArchiveSettings& s, const CamCore::CommonArchiveSettings&,
                                        const boost::shared_ptr<utils::mbus::MsgBus>&) {
        EXPECT_TRUE(a);
        auto w = std::make_shared<FakeWriter>();
        for (const auto& c : s.cameras) {
            ArchiveMonitoring::StreamInfo info;
            info.recording = true;
            info.lastWriteTime = 1234;
            w->status[utils::CameraStreamId(c.id)][StreamQuality(1)] = info;
        }
        ArchiveMonitoring::StreamInfo bad;
        bad.lastErrorTime = 99;
        bad.lastError = "Write frame error";
        w->status[utils::CameraStreamId(s.cameras.front().id)][StreamQuality(3)] = bad;
        writers.push_back(w);
        return w;
    });
    ASSERT_EQ(mkdir(dir.file("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("two").c_str(), 0755), 0);
    ASSERT_TRUE(m.Create(Archive(1, dir.file("one"), {1, 2})));
    ASSERT_TRUE(m.Create(Archive(2, dir.file("two"), {2})));
    EXPECT_TRUE(m.Start(CamCore::CommonArchiveSettings(), {Cam(1), Cam(2), Cam(3)}));
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_EQ(writers[0]->starts, 1);
    // The archive created last serves a camera listed twice.
    EXPECT_EQ(m.GetRecStore(Cam(2)), m.GetRecStore(Cam(2)));
    EXPECT_NE(m.GetRecStore(Cam(1)), m.GetRecStore(Cam(2)));

    ArchiveMonitoring mon(m, [](const utils::StreamId& s) { return s == Cam(1) ? 2 : 7; });
    const Json::Value one = mon.RecordStatus(Cam(1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["id"].asInt(), 1);
    EXPECT_EQ(one[0]["name"].asString(), "archive 1");
    const Json::Value& high = one[0]["streams"]["1"]["high"];
    EXPECT_TRUE(high["recording"].asBool());
    EXPECT_EQ(high["record_type"].asString(), "continuous");
    EXPECT_EQ(high["last_write_ts"].asInt64(), 1234);
    EXPECT_FALSE(high.isMember("last_error_ts"));
    const Json::Value& odd = one[0]["streams"]["1"][""];
    EXPECT_EQ(odd["last_error_ts"].asInt64(), 99);
    EXPECT_EQ(odd["last_error_desc"].asString(), "Write frame error");
    EXPECT_EQ(mon.RecordStatus(Cam(2)).size(), 2u);
    EXPECT_EQ(mon.RecordStatus(Cam(2))[0]["streams"]["2"]["high"]["record_type"].asString(), "unknown");
    EXPECT_TRUE(mon.RecordStatus(Cam(3)).isNull());
    EXPECT_EQ(mon.RecordStatus().size(), 2u);

    m.Stop();
    EXPECT_EQ(writers[1]->stops, 1);
    m.Destroy();
    EXPECT_EQ(m.GetArchiveCount(), 0);
    EXPECT_FALSE(m.GetRecStore(Cam(1)));
    EXPECT_EQ(mon.RecordStatus().size(), 2u);  // the archive infos stay
}

// How a stream is written, for a playback that waits for its records: as
// its writer records it, or, once its camera was removed, where its records
// end (removed); nothing for a stream no writer knows.
TEST(ArchiveManager, GivenACameraRecordedThenRemoved_ThenItsWritingSaysWhereItsRecordsEnd) {
    kvtest::TempDir dir;
    ExternalModules modules(false);
    std::shared_ptr<FakeWriter> writer;
    ArchiveManager m(nullptr);
    m.SetRecordWriterFactory([&writer](const boost::shared_ptr<video_arch2::AbstractRecStore>&,
                                       const CamCore::ArchiveSettings&, const CamCore::CommonArchiveSettings&,
                                       const boost::shared_ptr<utils::mbus::MsgBus>&) {
        writer = std::make_shared<FakeWriter>();
        return writer;
    });
    ASSERT_EQ(mkdir(dir.file("one").c_str(), 0755), 0);
    CamCore::ArchiveSettings settings = Archive(1, dir.file("one"), {1});
    settings.maxFragmentDuration = 4;
    ASSERT_TRUE(m.Create(settings));
    ASSERT_TRUE(m.Start(CamCore::CommonArchiveSettings(), {Cam(1)}));
    ASSERT_TRUE(writer);
    ArchiveMonitoring::StreamInfo info;
    info.recording = true;
    info.lastRecordedFrame = 4000;
    writer->status[Cam(1)][STREAM_QUALITY_HIGH] = info;

    ArchiveManager::StreamWriting w;
    ASSERT_TRUE(m.GetStreamWriting(Cam(1), STREAM_QUALITY_HIGH, &w));
    EXPECT_TRUE(w.info.recording);
    EXPECT_FALSE(w.removed);
    EXPECT_EQ(w.longestRecordMs, 4000);

    info.recording = false;
    info.lastRecordedFrame = 5000;
    writer->status.clear();
    writer->removed[Cam(1)][STREAM_QUALITY_HIGH] = info;
    ASSERT_TRUE(m.GetStreamWriting(Cam(1), STREAM_QUALITY_HIGH, &w));
    EXPECT_TRUE(w.removed);
    EXPECT_FALSE(w.info.recording);
    EXPECT_EQ(w.info.lastRecordedFrame, 5000);
    EXPECT_EQ(w.longestRecordMs, 4000);
    EXPECT_FALSE(m.GetStreamWriting(Cam(1), STREAM_QUALITY_LOW, &w));
    EXPECT_FALSE(m.GetStreamWriting(Cam(9), STREAM_QUALITY_HIGH, &w));
    m.Stop();
}

TEST(ArchiveManager, StatusRecordsStartEmpty) {
    ArchiveMonitoring::StreamInfo s;
    EXPECT_FALSE(s.recording);
    EXPECT_EQ(s.lastRecordedFrame, 0);
    EXPECT_EQ(s.lastWriteTime, 0);
    EXPECT_EQ(s.lastErrorTime, 0);
    EXPECT_TRUE(s.lastError.empty());
    ArchiveMonitoring::ArchiveInfo a;
    EXPECT_TRUE(a.name.empty() && a.path.empty() && a.status.empty() && a.mode.empty() && a.description.empty());
    ArchiveManager m(nullptr);
    EXPECT_TRUE(ArchiveMonitoring(m, nullptr).RecordStatus().isNull());
}

// An archive whose records end after the server's clock (a clock set back):
// its time clean-up waits, and the status says why until it runs again.
TEST(ArchiveManager, GivenRecordsAfterTheClock_ThenTheStatusSaysWhyTimeRetentionWaits) {
    kvtest::TempDir dir;
    ExternalModules modules(false);
    const std::string folder = dir.file("archive");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
        local_arc::DatabaseManager db(folder + "/archive.db");
        local_arc::DatabaseManager::Record r;
        r.id = 1;
        r.streamId = 1;
        r.streamType = 2;
        r.beginTime = utils::GetLocalTimeInMs() + 3600000;
        r.endTime = r.beginTime + 10000;
        r.fragmentSize = 100;
        db.BeginRecord(r);
        db.CommitRecord(r);
    }
    CamCore::ArchiveSettings s = Archive(4, folder, {1});
    s.timeLimitHours = 1;
    s.sizeToCleanup = 1;  // the periodic pass, which holds the time clean-up, runs
    s.criticalAvailDiskSpace = 0;
    ArchiveManager m(nullptr);
    ASSERT_TRUE(m.Create(s));
    ArchiveMonitoring mon(m, nullptr);
    Json::Value status;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        status = mon.RecordStatus();
        return status.size() == 1 && status[0]["description"].asString().find("after the server's clock") !=
                                         std::string::npos;
    })) << status.toStyledString();
    EXPECT_EQ(status[0]["status"].asString(), "ok");
    EXPECT_EQ(status[0]["description"].asString().rfind("time clean-up (timeLimitHours) waits, is the clock right? "
                                                        "records end up to ", 0),
              0u)
        << status.toStyledString();
    m.Stop();
}
