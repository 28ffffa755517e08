// The "onvif" archive kind: the channel binding and the interval search as
// tables, the interval cache files, and the kind against the ONVIF camera
// simulator (recordings, jobs, search) with the replay peer as its recorder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include <boost/make_shared.hpp>
#include <json/json.h>

#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

#include "edge_archive/onvif_cacher.h"
#include "edge_archive_test_util.h"

namespace {

using namespace std::chrono_literals;
using namespace edgetest;
using onvif_utils::search::Intervals;
using onvif_utils::search::TimeInterval;

onvif_utils::media::ProfileToken OnvifProfile(const std::string& token, const std::string& source) {
    onvif_utils::media::ProfileToken p;
    p.token = token;
    p.videoSourceConfiguration.sourceToken = source;
    return p;
}

onvif_utils::recording::RecordingJob OnvifJob(const std::string& recording, const std::string& profile,
                                              bool receiver = false) {
    onvif_utils::recording::RecordingJob j;
    j.recordingToken = recording;
    j.sourceToken = profile;
    j.sourceType = receiver ? onvif_utils::recording::RecordingJob::Receiver : onvif_utils::recording::RecordingJob::Profile;
    return j;
}

std::string Tokens(const onvif::ChannelInfo& c) {
    std::string out;
    for (const auto& r : c.recordings) out += (out.empty() ? "" : ",") + r->token;
    return out;
}

TEST(OnvifBinding, GivenProfilesRecordingsAndJobs_ThenEachStreamGetsItsRecordings) {
    onvif::RecordingMap recs;
    for (const char* t : {"R1", "R2"}) {
        recs[t] = boost::make_shared<onvif::RecordingInfo>();
        recs[t]->token = t;
    }
    struct Case {
        const char* name;
        std::map<utils::StreamId, std::string> streamMap;
        std::vector<onvif_utils::media::ProfileToken> profiles;
        std::vector<onvif_utils::recording::RecordingJob> jobs;
        std::map<int, std::string> expected;  // stream -> recording tokens ("<throws>" when binding fails)
        size_t sources;
    };
    const std::vector<Case> cases = {
        {"map and jobs: A recorded, B without a job",
         {{0, "A"}, {1, "B"}},
         {OnvifProfile("PA", "A"), OnvifProfile("PB", "B")},
         {OnvifJob("R1", "PA")},
         {{0, "R1"}, {1, ""}},
         2},
        {"a source not among the profiles leaves its channel empty",
         {{0, "A"}, {3, "Z"}},
         {OnvifProfile("PA", "A")},
         {OnvifJob("R1", "PA")},
         {{0, "R1"}, {3, ""}},
         1},
        {"two profiles of one source into R1 and R2",
         {{0, "A"}},
         {OnvifProfile("PA1", "A"), OnvifProfile("PA2", "A")},
         {OnvifJob("R1", "PA1"), OnvifJob("R2", "PA2")},
         {{0, "R1,R2"}},
         1},
        {"two profiles recorded into the same recording",
         {{0, "A"}},
         {OnvifProfile("PA1", "A"), OnvifProfile("PA2", "A")},
         {OnvifJob("R1", "PA1"), OnvifJob("R1", "PA2")},
         {{0, "R1,R1"}},
         1},
        {"a receiver job and an unknown recording add nothing",
         {{0, "A"}},
         {OnvifProfile("PA", "A")},
         {OnvifJob("R2", "PA", true), OnvifJob("R9", "PA")},
         {{0, ""}},
         1},
        {"one source, no stream map: every recording on <Any>", {}, {OnvifProfile("P1", "A"), OnvifProfile("P2", "A")},
         {}, {{-1, "R1,R2"}}, 1},
        {"one source, jobs unknown: <Any>", {{0, "A"}}, {OnvifProfile("P1", "A")}, {}, {{-1, "R1,R2"}}, 1},
        {"two sources without jobs cannot be bound", {}, {OnvifProfile("P1", "A"), OnvifProfile("P2", "B")}, {},
         {{-1, "<throws>"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sources = 0;
        onvif::ChannelMap channels;
        try {
            channels = onvif::BindChannels(c.streamMap, c.profiles, recs, c.jobs, &sources);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("<throws>", c.expected.begin()->second);
            EXPECT_STREQ("Cannot bind videosource to recordings", e.what());
            continue;
        }
        EXPECT_EQ(c.sources, sources);
        ASSERT_EQ(c.expected.size(), channels.size());
        for (const auto& e : c.expected) {
            const auto it = channels.find(utils::StreamId(e.first));
            ASSERT_NE(channels.end(), it) << e.first;
            EXPECT_EQ(e.second, Tokens(it->second)) << e.first;
        }
    }
}

onvif::ChannelInfo ChannelWith(const Intervals& list) {
    onvif::ChannelInfo c;
    c.source_token = "A";
    auto r = boost::make_shared<onvif::RecordingInfo>();
    r->token = "R1";
    r->replay_uri = "rtsp://127.0.0.1/r1";
    r->intervals = list;
    c.recordings.push_back(r);
    return c;
}

TEST(OnvifSearch, GivenCachedIntervals_ThenASpanFindsTheIntervalsOverlappingIt) {
    const Intervals list = {{100, 200}, {300, 400}, {500, 600}};
    const int64_t fix = 3 * 3600 * 1000LL;
    struct Case {
        const char* name;
        Intervals list;
        int64_t fix, begin, end;
        int code;
        std::vector<std::pair<int64_t, int64_t>> records;
    };
    const std::vector<Case> cases = {
        {"inside a gap and a record", list, 0, 250000, 350000, 0, {{300000, 400000}}},
        {"between two records", list, 0, 210000, 290000, 0, {}},
        {"after the last record", list, 0, 601000, 700000, 14, {}},
        {"touching a record's begin", list, 0, 50000, 100000, 0, {{100000, 200000}}},
        {"open end", list, 0, 0, -1, 0, {{100000, 200000}, {300000, 400000}, {500000, 600000}}},
        {"timezone fix of 3 hours", {{1000, 2000}}, fix, 1500000 + fix, 1600000 + fix, 0,
         {{1000000 + fix, 2000000 + fix}}},
        {"nothing cached yet", {}, 0, 0, -1, 2, {}},
    };
    auto locker = boost::make_shared<utils::ResourceLocker>(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> out;
        EXPECT_EQ(c.code, onvif::SearchChannel(ChannelWith(c.list), 0, c.fix, locker, c.begin, c.end, &out));
        ASSERT_EQ(c.records.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(c.records[i].first, out[i]->beginTime);
            EXPECT_EQ(c.records[i].second, out[i]->endTime);
            const auto& info = static_cast<const onvif::OnvifRecordInfo&>(*out[i]);
            EXPECT_EQ(-c.fix, info.time_shift);
            EXPECT_EQ("R1", info.recording_token);
            EXPECT_EQ(locker, info.play_locker);
        }
    }
    // A channel without recordings answers 14.
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> out;
    EXPECT_EQ(14, onvif::SearchChannel(onvif::ChannelInfo(), 0, 0, locker, 0, -1, &out));
    EXPECT_EQ(9u, onvif::ApplyTimeShift({{10, 20}}, -1999)[0].begin);
    EXPECT_EQ(21u, onvif::ApplyTimeShift({{10, 20}}, 1999)[0].end);
}

TEST(OnvifCacheFile, GivenFilesOfEverySize_ThenOnlyWholeOrderedListsAreRead) {
    kvtest::TempDir dir;
    Intervals read = {{1, 2}};
    kvtest::WriteFile(dir.file("16"), std::string("\x64\0\0\0\0\0\0\0\xc8\0\0\0\0\0\0\0", 16));
    ASSERT_TRUE(onvif::ReadIntervalsFromFile(dir.file("16"), &read));
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(100u, read[0].begin);
    EXPECT_EQ(200u, read[0].end);
    kvtest::WriteFile(dir.file("40"), std::string(40, '\1'));
    EXPECT_FALSE(onvif::ReadIntervalsFromFile(dir.file("40"), &read));
    EXPECT_EQ(1u, read.size());  // untouched
    kvtest::WriteFile(dir.file("0"), "");
    EXPECT_TRUE(onvif::ReadIntervalsFromFile(dir.file("0"), &read));
    EXPECT_TRUE(read.empty());

    const std::string path = dir.file("list");
    ASSERT_TRUE(onvif::WriteIntervalsToFile(path, {{100, 200}, {300, 400}}));
    EXPECT_EQ(32u, kvtest::ReadFile(path).size());
    ASSERT_TRUE(onvif::ReadIntervalsFromFile(path, &read));
    EXPECT_EQ(2u, read.size());
    kvtest::WriteFile(path + "-unordered", kvtest::ReadFile(path).substr(16) + kvtest::ReadFile(path).substr(0, 16));
    EXPECT_FALSE(onvif::ReadIntervalsFromFile(path + "-unordered", &read));
    EXPECT_FALSE(onvif::WriteIntervalsToFile(path, {}));  // an empty list removes the file
    EXPECT_NE(0, ::access(path.c_str(), F_OK));

    // A token cannot lead out of the camera's folder.
    for (const char* token : {"../x", "/etc/passwd", "a/../../b", ""}) {
        const std::string name = onvif::CacheFileName(token);
        EXPECT_EQ(std::string::npos, name.find('/')) << token;
        EXPECT_EQ(32u + onvif::kDiskCacheSuffix.size(), name.size());
    }
}

// An ONVIF recorder: one video source, recording R1 (three records of a
// 14-second clip with gaps between them), replayed by the RTSP peer.
class OnvifArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KORAVEL_CUSTOM_CACHE_DIR", cacheDir.path().c_str(), 1);
        ::unsetenv("KORAVEL_DISABLE_CACHE");
        ASSERT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 14));
        clipStart = utils::GetLocalTimeInMs() / 1000 - 600;
        records = {{clipStart, clipStart + 3}, {clipStart + 5, clipStart + 8}, {clipStart + 10, clipStart + 13}};
        kvtest::RtspServerOptions o;
        o.replayClip = clipDir.file("clip.mp4");
        o.replayClipStart = Compact(clipStart);
        o.onvifReplay = true;
        o.replayRecords = records;
        rtsp.reset(new kvtest::RtspServer(o));
    }
    void TearDown() override { ::unsetenv("KORAVEL_CUSTOM_CACHE_DIR"); }

    Json::Value Description(const std::string& replayHost = "127.0.0.1") const {
        Json::Value d;
        d["users"]["admin"] = "pw";
        Json::Value rec;
        rec["token"] = "R1";
        rec["profile"] = "Profile_1";
        rec["replayUri"] = "rtsp://" + replayHost + ":" + std::to_string(rtsp->port()) + "/recording/R1";
        d["recordings"].append(rec);
        Json::Value& r1 = d["search"]["recordings"]["R1"];
        for (const auto& r : records) {
            Json::Value on(Json::arrayValue), off(Json::arrayValue);
            on.append(Json::Int64(r.first)), on.append(true);
            off.append(Json::Int64(r.second)), off.append(false);
            r1["events"].append(on);
            r1["events"].append(off);
        }
        Json::Value track;
        track["token"] = "VT1";
        track["type"] = "Video";
        track["from"] = Json::Int64(records.front().first);
        track["to"] = Json::Int64(records.back().second);
        r1["tracks"].append(track);
        return d;
    }

    boost::shared_ptr<video_arch2::AbstractRecStore> Store(const kvtest::OnvifDevice& device, const std::string& q = "") {
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance(
            "onvif", EdgeSettings("onvif://admin:pw@127.0.0.1:" + std::to_string(device.port()) + "/" + q), &err);
        EXPECT_EQ(0, err);
        return store;
    }

    // Records of stream 1 once the device's intervals are cached.
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> Ready(video_arch2::AbstractRecStore& store) {
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> found;
        kvtest::WaitUntil(
            [&] {
                int code = -1;
                found = Find(store, 1, (clipStart - 100) * 1000, (clipStart + 100) * 1000, &code);
                return found.size() == records.size();
            },
            40s, 300ms);
        return found;
    }

    // A playback from time at speed over a store that has found its records,
    // watched to its end.
    void PlayToTheEnd(const std::string& replayHost, int64_t time, unsigned speed, PlayResult* cb) {
        kvtest::OnvifDevice device(Json::FastWriter().write(Description(replayHost)));
        auto store = Store(device);
        ASSERT_TRUE(store);
        ASSERT_EQ(3u, Ready(*store).size());
        auto task = store->GetReader()->Play(1, 0, time, speed, cb);
        ASSERT_TRUE(cb->WaitFor([&] { return !cb->stops.empty(); }, 30s)) << rtsp->Log();
        task->Stop();
    }

    kvtest::TempDir cacheDir, clipDir;
    int64_t clipStart = 0;
    std::vector<std::pair<int64_t, int64_t>> records;
    std::unique_ptr<kvtest::RtspServer> rtsp;
};

TEST_F(OnvifArchiveTest, GivenARecorder_WhenDiscovered_ThenItsIntervalsAreSearchedFromMemoryAndKeptInTheCacheFile) {
    kvtest::OnvifDevice device(Json::FastWriter().write(Description()));
    {
        auto store = Store(device);
        ASSERT_TRUE(store);
        const auto found = Ready(*store);
        ASSERT_EQ(3u, found.size()) << device.Output();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].first * 1000, found[i]->beginTime);
            EXPECT_EQ(records[i].second * 1000, found[i]->endTime);
        }
        EXPECT_GT(device.CountOps("GetRecordingJobs"), 0);
        EXPECT_GT(device.CountOps("FindEvents"), 0);
        video_arch2::ArchiveCaps caps;
        store->GetCaps(&caps);
        EXPECT_FALSE(caps.writable);
        EXPECT_EQ((std::set<uint32_t>{1, 2, 4, 8, 16, 32}), caps.speeds);
    }
    // The store's end wrote the list, named by the token's digest.
    const std::string file = cacheDir.file("7/" + onvif::CacheFileName("R1"));
    EXPECT_EQ(48u, kvtest::ReadFile(file).size());

    // Started again while the device is away: the kept binding and the file
    // answer at once.
    int err = -1;
    auto again = video_arch2::CreateRecStoreInstance(
        "onvif", EdgeSettings("onvif://admin:pw@127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/"), &err);
    ASSERT_TRUE(again);
    EXPECT_EQ(3u, Ready(*again).size());
}

TEST_F(OnvifArchiveTest, GivenAPlaybackFromAGap_ThenItStartsAtTheNextRecordAndRunsOnIntoTheNext) {
    PlayResult cb;
    PlayToTheEnd("127.0.0.1", (clipStart + 4) * 1000, 2, &cb);
    ASSERT_FALSE(HasFatalFailure());
    std::lock_guard<std::mutex> l(cb.m);
    EXPECT_EQ(2, cb.stops.front());
    ASSERT_GT(cb.times.size(), 50u);
    EXPECT_EQ((clipStart + 5) * 1000, cb.times.front());
    bool sawThird = false;
    for (int64_t t : cb.times) {
        EXPECT_FALSE(t > (clipStart + 8) * 1000 + 1 && t < (clipStart + 10) * 1000) << t;  // nothing in the gap
        if (t >= (clipStart + 10) * 1000 && t < (clipStart + 13) * 1000) sawThird = true;
    }
    EXPECT_TRUE(sawThird);
    const std::string log = rtsp->RequestLog();
    EXPECT_NE(std::string::npos, log.find("\"Require\": \"onvif-replay\"")) << log;
    EXPECT_NE(std::string::npos,
              log.find("\"Range\": \"clock=" + Compact(clipStart + 5) + "-" + Compact(clipStart + 14) + "\""))
        << log;
    EXPECT_NE(std::string::npos, log.find("\"Rate-Control\": \"no\"")) << log;
    EXPECT_EQ(std::string::npos, log.find("\"answer\": 551")) << log;
}

TEST_F(OnvifArchiveTest, GivenAPlaybackInsideARecord_ThenItEndsWithEndOfDataAtThatRecordsEnd) {
    PlayResult cb;
    PlayToTheEnd("127.0.0.1", (clipStart + 6) * 1000, 2, &cb);
    ASSERT_FALSE(HasFatalFailure());
    std::lock_guard<std::mutex> l(cb.m);
    EXPECT_EQ(2, cb.stops.front());
    ASSERT_FALSE(cb.times.empty());
    EXPECT_EQ((clipStart + 6) * 1000, cb.times.front());
    EXPECT_EQ((clipStart + 8) * 1000 + 1, cb.times.back());
}

TEST_F(OnvifArchiveTest, GivenFivePlaybacks_WhenASixthStarts_ThenItIsRefusedBusy) {
    kvtest::OnvifDevice device(Json::FastWriter().write(Description()));
    auto store = Store(device);
    ASSERT_TRUE(store);
    ASSERT_EQ(3u, Ready(*store).size());
    std::vector<std::unique_ptr<PlayResult>> cbs;
    std::vector<boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        cbs.emplace_back(new PlayResult);
        tasks.push_back(store->GetReader()->Play(1, 0, clipStart * 1000, 1, cbs.back().get()));
    }
    for (auto& cb : cbs) ASSERT_TRUE(cb->WaitFor([&] { return !cb->times.empty(); }, 20s)) << rtsp->Log();
    PlayResult sixth;
    auto task = store->GetReader()->Play(1, 0, clipStart * 1000, 1, &sixth);
    ASSERT_TRUE(sixth.WaitFor([&] { return !sixth.stops.empty(); }, 20s));
    EXPECT_EQ(3, sixth.stops.front());
    task->Stop();
    for (auto& t : tasks) t->Stop();
}

TEST_F(OnvifArchiveTest, GivenAReplayUriOnAnotherHost_ThenThePlaybackGoesToTheCamerasHostWithItsPortAndPath) {
    PlayResult cb;
    PlayToTheEnd("10.9.8.7", (clipStart + 6) * 1000, 2, &cb);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(2, cb.stops.front());
    EXPECT_NE(std::string::npos, rtsp->RequestLog().find("/recording/R1")) << rtsp->RequestLog();
}

TEST_F(OnvifArchiveTest, GivenAFaultingJobListAndAReplayUriThatIsNotRtsp_ThenSearchesGoToTheOneSourceAndPlayFails14) {
    Json::Value d = Description();
    d["jobsFault"] = true;
    d["recordings"][0]["replayUri"] = "http://127.0.0.1:1/recording/R1";
    kvtest::OnvifDevice device(Json::FastWriter().write(d));
    auto store = Store(device, "?stream_map=1=VideoSource_1");
    ASSERT_TRUE(store);
    ASSERT_EQ(3u, Ready(*store).size());  // the one video source's "<Any>" channel
    int code = -1;
    EXPECT_EQ(3u, Find(*store, 7, (clipStart - 100) * 1000, (clipStart + 100) * 1000, &code).size());
    PlayResult cb;
    auto task = store->GetReader()->Play(1, 0, clipStart * 1000, 1, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 10s));
    task->Stop();
    EXPECT_EQ(14, cb.stops.front());
    EXPECT_TRUE(cb.times.empty());
}

TEST_F(OnvifArchiveTest, GivenSearchesFromManyThreadsDuringDiscovery_ThenTheyAnswer14UntilTheMapIsPublished) {
    Json::Value d = Description();
    d["mode"]["delayMs"] = 150;  // discovery takes a while
    kvtest::OnvifDevice device(Json::FastWriter().write(d));
    auto store = Store(device);
    ASSERT_TRUE(store);
    std::atomic<bool> stop{false};
    std::atomic<int> early{0}, found{0}, bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            while (!stop) {
                int code = -1;
                const auto r = Find(*store, 1, (clipStart - 100) * 1000, (clipStart + 100) * 1000, &code);
                if (code == 14 && found == 0) ++early;
                else if (code == 0 && r.size() == 3) ++found;
                else if (code != 14 && code != 2) ++bad;
            }
        });
    kvtest::WaitUntil([&] { return found > 0; }, 40s, 100ms);
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(early.load(), 0);
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(0, bad.load());
}

TEST(OnvifArchiveKind, GivenUnusableAddresses_ThenCreationFailsOr14IsAnswered) {
    int err = -1;
    EXPECT_FALSE(video_arch2::CreateRecStoreInstance("onvif", EdgeSettings("not a url at all::"), &err));
    EXPECT_EQ(14, err);
    // A device that never answers: searches answer 14, nothing hangs.
    auto store = video_arch2::CreateRecStoreInstance(
        "onvif", EdgeSettings("onvif://u:p@127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/"), &err);
    ASSERT_TRUE(store);
    int code = -1;
    Find(*store, 1, 0, 1000, &code);
    EXPECT_EQ(14, code);
}

}  // namespace

namespace {

// What python3-zeep (a SOAP 1.2 client of its own, with its WS-Security
// UsernameToken) makes of the simulator's recording, replay and search
// answers: one call each, through a small WSDL whose messages take any
// content.
const char kZeepScript[] = R"PY(
import datetime, json, sys, tempfile
from lxml import etree
from zeep import Client, Settings
from zeep.wsse.username import UsernameToken

base, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
NS = {'trc': 'http://www.onvif.org/ver10/recording/wsdl', 'trp': 'http://www.onvif.org/ver10/replay/wsdl',
      'tse': 'http://www.onvif.org/ver10/search/wsdl', 'tt': 'http://www.onvif.org/ver10/schema'}
def wsdl(ns, ops, url):
    any_el = ('<xs:complexType><xs:sequence><xs:any minOccurs="0" maxOccurs="unbounded" processContents="lax"/>'
              '</xs:sequence></xs:complexType>')
    els = ''.join('<xs:element name="%s">%s</xs:element><xs:element name="%sResponse">%s</xs:element>'
                  % (o, any_el, o, any_el) for o in ops)
    msgs = ''.join('<message name="%sIn"><part name="parameters" element="tns:%s"/></message>'
                   '<message name="%sOut"><part name="parameters" element="tns:%sResponse"/></message>'
                   % (o, o, o, o) for o in ops)
    pt = ''.join('<operation name="%s"><input message="tns:%sIn"/><output message="tns:%sOut"/></operation>'
                 % (o, o, o) for o in ops)
    bd = ''.join('<operation name="%s"><soap12:operation soapAction="%s/%s"/><input><soap12:body use="literal"/>'
                 '</input><output><soap12:body use="literal"/></output></operation>' % (o, ns, o) for o in ops)
    text = ('<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" '
            'xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/" xmlns:xs="http://www.w3.org/2001/XMLSchema" '
            'xmlns:tns="%s" targetNamespace="%s"><types><xs:schema targetNamespace="%s" '
            'elementFormDefault="qualified">%s</xs:schema></types>%s<portType name="P">%s</portType>'
            '<binding name="B" type="tns:P"><soap12:binding style="document" '
            'transport="http://schemas.xmlsoap.org/soap/http"/>%s</binding><service name="S"><port name="Port" '
            'binding="tns:B"><soap12:address location="%s"/></port></service></definitions>'
            % (ns, ns, ns, els, msgs, pt, bd, url))
    f = tempfile.NamedTemporaryFile('w', suffix='.wsdl', delete=False)
    f.write(text)
    f.close()
    created = datetime.datetime.utcnow().replace(microsecond=0)
    token = UsernameToken(user, password, use_digest=True, created=created, zulu_timestamp=True)
    return Client(f.name, wsse=token, settings=Settings(strict=False))
def el(ns, name, text=None, *children):
    e = etree.Element('{%s}%s' % (NS[ns], name))
    if text is not None:
        e.text = text
    for c in children:
        e.append(c)
    return e
def texts(result, local):
    out = []
    for e in (result or []):
        out += [x.text for x in e.iter() if etree.QName(x).localname == local]
    return out
out = {}
trc = wsdl(NS['trc'], ['GetRecordings', 'GetRecordingJobs'], base + '/onvif/recording_service')
out['recordings'] = texts(trc.service.GetRecordings(_value_1=[]), 'RecordingToken')
out['jobSources'] = texts(trc.service.GetRecordingJobs(_value_1=[]), 'Token')
trp = wsdl(NS['trp'], ['GetReplayUri'], base + '/onvif/replay_service')
setup = el('trp', 'StreamSetup', None, el('tt', 'Stream', 'RTP-Unicast'),
           el('tt', 'Transport', None, el('tt', 'Protocol', 'RTSP')))
out['replayUri'] = texts(trp.service.GetReplayUri(_value_1=[setup, el('trp', 'RecordingToken', 'R1')]), 'Uri')
tse = wsdl(NS['tse'], ['GetRecordingInformation', 'FindEvents', 'GetEventSearchResults', 'EndSearch'],
           base + '/onvif/search_service')
info = tse.service.GetRecordingInformation(_value_1=[el('tse', 'RecordingToken', 'R1')])
out['tracks'] = texts(info, 'TrackToken')
found = tse.service.FindEvents(_value_1=[el('tse', 'StartPoint', '2000-01-01T00:00:00Z'),
                                         el('tse', 'Scope', None, el('tt', 'IncludedRecordings', 'R1')),
                                         el('tse', 'SearchFilter'), el('tse', 'IncludeStartState', 'false'),
                                         el('tse', 'KeepAliveTime', 'PT10S')])
token = texts(found, 'SearchToken')[0]
states = []
for _ in range(5):
    r = tse.service.GetEventSearchResults(_value_1=[el('tse', 'SearchToken', token), el('tse', 'WaitTime', 'PT1S')])
    states += texts(r, 'SearchState')
    out.setdefault('times', [])
    out['times'] += texts(r, 'Time')
    if states[-1] == 'Completed':
        break
out['states'] = states
out['end'] = texts(tse.service.EndSearch(_value_1=[el('tse', 'SearchToken', token)]), 'Endpoint')
print(json.dumps(out))
)PY";

}  // namespace

TEST_F(OnvifArchiveTest, GivenZeepAsTheClient_ThenTheRecordingReplayAndSearchAnswersReadAsTheDeviceMeantThem) {
    kvtest::OnvifDevice device(Json::FastWriter().write(Description()));
    std::string output;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), "-c", kZeepScript, device.Url(""), "admin", "pw"}, &output))
        << output << device.Output();
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(output.substr(output.find('{')), v)) << output;
    EXPECT_EQ("R1", v["recordings"][0].asString()) << output;
    EXPECT_EQ("Profile_1", v["jobSources"][0].asString()) << output;
    EXPECT_EQ("rtsp://127.0.0.1:" + std::to_string(rtsp->port()) + "/recording/R1", v["replayUri"][0].asString());
    EXPECT_EQ("VT1", v["tracks"][0].asString());
    EXPECT_EQ("Completed", v["states"][v["states"].size() - 1].asString()) << output;
    EXPECT_EQ(6u, v["times"].size()) << output;  // three records: a start and a stop each
    EXPECT_EQ(1u, v["end"].size()) << output;
}
