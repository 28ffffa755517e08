// The protocol registry, the built-in table and the dummy source.
#include <atomic>
#include <thread>

#include <boost/make_shared.hpp>
#include <stdexcept>

#include <gtest/gtest.h>

#include <device_db/default_protocols.h>
#include <device_db/http_base.h>
#include <device_db/dummy/dummy_source.h>
#include <device_db/event_detectors.h>
#include <device_db/protocol_manager.h>
#include <device_db/stream_drivers.h>
#include <utils/url.h>

#include "recording_handler.h"

using namespace device_db;

namespace {

class TestMediaSource : public media::Source {
public:
    explicit TestMediaSource(std::string n) : name(std::move(n)) {}
    void Start(const boost::shared_ptr<media::Handler>&) override {}
    void Stop() override {}
    std::string name;
};

class TestEventSource : public event::Source {
public:
    void Start(const boost::function<void(event::Event&)>&) override {}
    void Stop() override {}
};

// Answers media requests with a source named after itself; counts calls.
class TestProtocol : public MediaOnlyProtocol {
public:
    TestProtocol(std::string id, std::vector<std::string> names) : MediaOnlyProtocol(std::move(names)), id(std::move(id)) {}
    boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings&) override {
        ++calls;
        return boost::shared_ptr<media::Source>(new TestMediaSource(id));
    }
    std::string id;
    std::atomic<int> calls{0};
};

// Gives an event source whatever it is asked.
class WrongKindProtocol : public Protocol {
public:
    boost::shared_ptr<Service> GetService(const ServiceSettings&) override {
        return boost::shared_ptr<Service>(new TestEventSource);
    }
    std::vector<std::string> GetNames() const override { return {"wrong"}; }
};

media::SourceSettings Media(const std::string& url) {
    media::SourceSettings s;
    s.url = url;
    return s;
}

event::SourceSettings Events(const std::string& type) {
    event::SourceSettings s;
    s.type = type;
    return s;
}

std::string NameOf(const boost::shared_ptr<media::Source>& s) {
    auto t = boost::dynamic_pointer_cast<TestMediaSource>(s);
    return t ? t->name : "";
}

}  // namespace

TEST(ProtocolManagerTest, GivenTwoProtocolsWithOneName_WhenLookedUp_ThenTheLaterWinsAndNamesFollowTheirOwner) {
    ProtocolManager m;
    m.AddProtocol(boost::make_shared<TestProtocol>("first", std::vector<std::string>{"rtsp", "only-first"}));
    m.AddProtocol(boost::make_shared<TestProtocol>("second", std::vector<std::string>{"rtsp"}));
    m.AddProtocol(boost::make_shared<TestProtocol>("silent", std::vector<std::string>{}));
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("rtsp://cam/1"))), "second");
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("RTSP://cam/1"))), "second");  // scheme lower-cased
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("only-first://x"))), "first");
    EXPECT_FALSE(m.GetMediaSource(Media("unknown://x")));
    EXPECT_FALSE(m.GetMediaSource(Media("")));
    EXPECT_THROW(m.GetMediaSource(Media("rtsp://[bad")), utils::UrlParserError);
}

TEST(ProtocolManagerTest, GivenBadArguments_WhenRegistering_ThenItThrowsWithTheOperation) {
    ProtocolManager m;
    try {
        m.AddProtocol({});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AddProtocol nullptr");
    }
    try {
        m.AddProtocolCreator({});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AddProtocolCreator nullptr");
    }
}

TEST(ProtocolManagerTest, GivenWrongKinds_WhenLookedUp_ThenNullNotException) {
    ProtocolManager m;
    m.AddProtocol(boost::make_shared<TestProtocol>("media", std::vector<std::string>{"onvif"}));
    m.AddProtocol(boost::make_shared<WrongKindProtocol>());
    EXPECT_FALSE(m.GetEventSource(Events("onvif")));  // event settings to a media-only protocol
    EXPECT_FALSE(m.GetMediaSource(Media("wrong://x")));  // protocol gives an event source
    EXPECT_TRUE(m.GetEventSource(Events("wrong")));
}

TEST(ProtocolManagerTest, GivenACreatorReportingAnotherName_WhenLookedUpTwice_ThenCreatorsRunAgainForTheFirstName) {
    ProtocolManager m;
    int created = 0;
    m.AddProtocolCreator([&](const std::string& name) -> boost::shared_ptr<Protocol> {
        if (name != "asked") return {};
        ++created;
        return boost::make_shared<TestProtocol>("made", std::vector<std::string>{"reported"});
    });
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("asked://x"))), "made");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("reported://x"))), "made");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("asked://x"))), "made");
    EXPECT_EQ(created, 2);
    EXPECT_FALSE(m.GetMediaSource(Media("other://x")));
}

TEST(ProtocolManagerTest, GivenAThrowingCreator_WhenLookedUp_ThenTheErrorPropagatesAndTheLockIsFree) {
    ProtocolManager m;
    m.AddProtocolCreator([](const std::string&) -> boost::shared_ptr<Protocol> { throw std::runtime_error("boom"); });
    EXPECT_THROW(m.GetMediaSource(Media("x://y")), std::runtime_error);
    m.AddProtocol(boost::make_shared<TestProtocol>("ok", std::vector<std::string>{"x"}));  // would hang on a held lock
    EXPECT_EQ(NameOf(m.GetMediaSource(Media("x://y"))), "ok");
}

TEST(ProtocolManagerTest, GivenManyThreads_WhenLookingUpAndRegistering_ThenEveryLookupIsAnswered) {
    ProtocolManager m;
    auto p = boost::make_shared<TestProtocol>("p", std::vector<std::string>{"p"});
    m.AddProtocol(p);
    m.AddProtocolCreator([](const std::string& name) -> boost::shared_ptr<Protocol> {
        return boost::make_shared<TestProtocol>(name, std::vector<std::string>{name});
    });
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (!m.GetMediaSource(Media("p://x"))) ++misses;
                if (!m.GetMediaSource(Media("n" + std::to_string((t * 500 + i) % 37) + "://x"))) ++misses;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(p->calls, 2000);
}

TEST(PacketTest, NullDataIsValidOnlyWithSizeZero) {
    EXPECT_NO_THROW(media::Packet(0, nullptr, 0, 1, 0));
    try {
        media::Packet(0, nullptr, 1, 1, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "device_db::media::Packet invalid size");
    }
}

TEST(DefaultProtocolsTest, GivenTheBuiltInTable_ThenNamesReachTheirProtocols) {
    ProtocolManager m;
    AddDefaultProtocols(m);
    // A plain HTTP address is an MJPEG camera.
    EXPECT_TRUE(boost::dynamic_pointer_cast<http_base::MediaSource>(m.GetMediaSource(Media("http://cam/video"))));
    EXPECT_FALSE(m.GetMediaSource(Media("onvif://cam")));  // events-only
    EXPECT_TRUE(boost::dynamic_pointer_cast<dummy::Source>(m.GetMediaSource(Media("dummy://"))));
    EXPECT_TRUE(boost::dynamic_pointer_cast<dummy::Source>(m.GetMediaSource(Media("DUMMY://"))));

    // Which protocol object stands under a name: check through a creator that
    // would be asked only for names the table does not have.
    std::vector<std::string> asked;
    m.AddProtocolCreator([&](const std::string& name) -> boost::shared_ptr<Protocol> {
        asked.push_back(name);
        return {};
    });
    for (const char* name : {"isapi", "hikvision", "3S", "dh", "ambarella", "continuous", "pkst-http"}) {
        try {
            m.GetEventSource(Events(name));
        } catch (const std::runtime_error&) {
            // A protocol that needs the camera's address refuses these
            // settings; it was found all the same.
        }
    }
    for (const char* url : {"https-flv://x", "mjpeg-multipart://x", "microdigital://x", "smt://x", "pkst-multicast://x"})
        m.GetMediaSource(Media(url));
    EXPECT_TRUE(asked.empty());
    m.GetEventSource(Events("3s"));      // event names are exact
    m.GetEventSource(Events("ONVIF"));
    EXPECT_EQ(asked, (std::vector<std::string>{"3s", "ONVIF"}));
}

TEST(DefaultProtocolsTest, HikvisionAndIsapiAreOneObject) {
    auto p = boost::make_shared<hikvision::Protocol>();
    EXPECT_EQ(p->GetNames(), (std::vector<std::string>{"isapi", "hikvision"}));
    EXPECT_EQ(pkst::Protocol().GetNames(),
              (std::vector<std::string>{"pkst-http", "pkst-local", "pkst-multicast", "pkst-tcp"}));
    EXPECT_EQ(http_flv::Protocol().GetNames(), (std::vector<std::string>{"http-flv", "https-flv"}));
}

TEST(DummySourceTest, GivenAStartedSource_WhenStartedAgain_ThenBusyUntilStopped) {
    dummy::Protocol protocol;
    auto source = boost::dynamic_pointer_cast<dummy::Source>(protocol.GetMediaSource(Media("dummy://")));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetCaps(), 1);
    auto handler = boost::make_shared<devdb_test::RecordingHandler>();
    try {
        source->Start({});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "dummy: null handler");
    }
    source->Start(handler);
    try {
        source->Start(handler);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "dummy: already in use");
    }
    source->Stop();
    source->Stop();
    source->Start(handler);
    ASSERT_EQ(handler->params.size(), 2u);
    for (const auto& p : handler->params) {
        ASSERT_TRUE(p.raw_video);
        EXPECT_FALSE(p.video);
        EXPECT_FALSE(p.audio);
        EXPECT_EQ(p.raw_video->codec, 32000);
        EXPECT_EQ(p.raw_video->width, 640);
        EXPECT_EQ(p.raw_video->height, 480);
        EXPECT_EQ(p.raw_video->csp, 16u);
    }
    EXPECT_TRUE(handler->frames.empty());
}
