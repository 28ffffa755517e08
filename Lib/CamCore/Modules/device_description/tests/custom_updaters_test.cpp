// Concrete URLs turned into templates that follow a new host, port or
// password, and give the same URL back when nothing changed.
#include <gtest/gtest.h>

#include "device_description/custom_updaters.h"

namespace {

utils::StringPairList CustomParams(const std::string& host, const std::string& port, const std::string& user,
                                   const std::string& password) {
    utils::StringPairList p;
    p.AddValue("host", host);
    if (!port.empty()) p.AddValue("port", port);
    if (!user.empty()) p.AddValue("username", user);
    if (!password.empty()) p.AddValue("password", password);
    return p;
}

TEST(CustomUpdaters, GivenUrls_WhenMadeTemplates_ThenTheSyntaxOfTheTemplate) {
    struct Case {
        std::string url;
        bool keepPort;
        std::string expected;
    } cases[] = {
        {"rtsp://u:p@10.0.0.5:554/live?ch=1", false, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/live?ch=1"},
        {"rtsp://u:p@10.0.0.5:554/live?ch=1", true, "rtsp://{|username|{:|password|}@}{|host|}:554/live?ch=1"},
        {"http://cam/ptz", true, "http://{|username|{:|password|}@}{|host|}/ptz"},
        {"http://cam:0080/", true, "http://{|username|{:|password|}@}{|host|}:80"},
        {"rtsp://cam:554", false, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}"},
        {"rtsp://cam/a/b#frag", false, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/a/b#frag"},
        {"rtsp://cam/x?q=%7Ba%7C%5C%7D", false, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/x?q=%7Ba%7C%5C%7D"},
        {"", false, ""},
        {"not a url", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, introspection::CreateCustomUrlTemplate(c.url, c.keepPort)) << c.url;
}

TEST(CustomUpdaters, GivenACamera_WhenUpdatedWithNewConnection_ThenUrlsFollowAndAForeignStreamStays) {
    introspection::CameraDescription d;
    d.urls.video = "rtsp://admin:secret@10.0.0.5:554/Streaming/101";
    d.urls.video_medium = "rtsp://admin:secret@10.0.0.5:554/sub";
    d.urls.video_low = "rtsp://other:pw@10.0.0.99/low";
    d.urls.video_preview = "http://admin:secret@10.0.0.5/snap.jpg";
    d.urls.transport = introspection::Tcp;
    d.ptz = "onvif-ptz://admin:secret@10.0.0.5:80";
    d.md = "onvif?port={|http_port|}";
    d.custom_device_info = "onvif?port={|http_port|}";
    d.name = "dropped";
    auto updater = introspection::MakeCustomIntrospector(d, {"http_port"});
    EXPECT_FALSE(updater->GetDeviceInfo().second);
    EXPECT_EQ((std::set<std::string>{"host", "http_port", "password", "port", "username"}),
              updater->AvailableParameters());

    // The same connection gives the same URLs back, template symbols included.
    ASSERT_EQ(introspection::Ok, updater->Update(CustomParams("10.0.0.5", "554", "admin", "secret")));
    auto same = updater->GetDeviceInfo();
    ASSERT_TRUE(same.second);
    EXPECT_EQ(d.urls.video, same.first.urls.video);
    EXPECT_EQ(d.urls.video_medium, same.first.urls.video_medium);
    EXPECT_EQ(d.urls.video_low, same.first.urls.video_low);
    EXPECT_EQ(introspection::Tcp, same.first.urls.transport);
    EXPECT_EQ("", same.first.name);
    EXPECT_EQ(d.custom_device_info, same.first.custom_device_info) << "kept unfilled";

    // A new host, port and password, without asking the device.
    utils::StringPairList moved = CustomParams("192.168.1.7", "8554", "admin", "n3w");
    moved.AddValue("http_port", "8080");
    ASSERT_EQ(introspection::Ok, updater->FastUpdate(moved));
    const auto now = updater->GetDeviceInfo().first;
    EXPECT_EQ("rtsp://admin:n3w@192.168.1.7:8554/Streaming/101", now.urls.video);
    EXPECT_EQ("rtsp://admin:n3w@192.168.1.7:8554/sub", now.urls.video_medium);
    EXPECT_EQ("rtsp://other:pw@10.0.0.99/low", now.urls.video_low) << "another device's stream stays";
    EXPECT_EQ("http://admin:n3w@192.168.1.7:8554/snap.jpg", now.urls.video_preview);
    EXPECT_EQ("onvif-ptz://admin:n3w@192.168.1.7:80", now.ptz) << "the PTZ port is kept";
    EXPECT_EQ("onvif?port=8080", now.md);

    introspection::CameraDescription odd;
    odd.urls.video = "rtsp://cam/{x}|\\y";
    odd.urls.video_medium = "rtsp://cam/{|host|}";
    odd.ptz = "http://cam:81/ptz";
    auto unparsed = introspection::MakeCustomIntrospector(odd, {});
    unparsed->Update(CustomParams("new", "", "", ""));
    const auto kept = unparsed->GetDeviceInfo().first;
    EXPECT_EQ(odd.urls.video, kept.urls.video);
    EXPECT_EQ(odd.urls.video_medium, kept.urls.video_medium);
    EXPECT_EQ("http://new:81/ptz", kept.ptz);
}

TEST(CustomUpdaters, GivenARecorder_ThenChannelsArchiveAndTemplatesUnfilled) {
    introspection::DvrDescription d;
    d.urls.video = "rtsp://admin:pw@10.0.0.5:554/ch";
    d.archive = "onvif://admin:pw@10.0.0.5:80/?fix_timezone=false";
    d.md = "onvif";
    d.first_channel = 1;
    d.channels = {4, 8};
    auto nvr = introspection::MakeCustomDvrIntrospector(d, {});
    EXPECT_TRUE(nvr->ChannelsId(4).empty());
    EXPECT_FALSE(nvr->UpdateArchive({}).second);
    ASSERT_EQ(introspection::Ok, nvr->Update(CustomParams("nvr", "1554", "op", "pw2")));
    EXPECT_EQ("rtsp://{|username|{:|password|}@}{|host|}{:|port|}/ch",
              nvr->GetDeviceInfo().first.urls.video) << "the template, not a filled URL";
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), nvr->ChannelsId(4));
    EXPECT_TRUE(nvr->ChannelsId(16).empty());
    const auto ch = nvr->UpdateChannel("2");
    ASSERT_TRUE(ch.second);
    EXPECT_EQ("onvif", ch.first.md);
    std::map<utils::EntityId, std::string> streams{{utils::EntityId(2), "VS_2"}};
    EXPECT_EQ("onvif://op:pw2@nvr:1554/?fix_timezone=false?stream_map=2=VS_2;&", nvr->UpdateArchive(streams).first);

    introspection::DvrDescription empty;
    auto none = introspection::MakeCustomDvrIntrospector(empty, {});
    none->Update(CustomParams("h", "", "", ""));
    const auto archive = none->UpdateArchive(streams);
    EXPECT_FALSE(archive.second) << "an archive that fills to nothing is no archive";
}

}  // namespace
