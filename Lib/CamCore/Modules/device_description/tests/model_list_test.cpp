// The model list "camera_list.json": format rules, aliases, the "" default,
// the "<Network-SDK>" rule, the shared and re-read dictionary, the factory
// over it, and the model-list updaters that fill its templates.
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "device_description/json_list.h"

namespace {

using introspection::Factory;

const char* const kModelList = R"({
  // comments are allowed
  "Acme": {
    "": {"video": "rtsp://{|host|}/default", "transport": "udp"},
    "Dome": {"video": "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/main",
             "video_low": "rtsp://{|host|}/low", "md": "acme?port={|http_port=80|}",
             "ptz": "acme-ptz://{|host|}", "models": ["D1", "D2"], "transport": "TCP"},
    "Box": "rtsp://{|host|}/box",
    "Open": {"video": "rtsp://{|host|/broken"},
    "@dvrs": {"NVR": {"video": "rtsp://{|host|}/ch{|channel|}", "archive": "acme-arc://{|host|}",
                      "first_channel": 1, "channels": [4, 8], "transport": "tcp"}}
  },
  "Hikvision": {"@dvrs": {"<Network-SDK>": {"video": "x"}}},
  "acme-lower": {"Cam": {"video": 554, "audio": true, "md": null}}
})";

struct ListFile {
    kvtest::TempDir dir;
    std::string path = dir.file("camera_list.json");
    explicit ListFile(const std::string& text) { kvtest::WriteFile(path, text); }
};

utils::StringPairList Params(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    utils::StringPairList p;
    for (const auto& kv : pairs) p.AddValue(kv.first, kv.second);
    return p;
}

Factory::Sources ListSource(const std::string& path) {
    Factory::Sources s;
    s[Factory::JsonList].AddValue("source", path);
    return s;
}

TEST(ModelList, GivenAList_WhenRead_ThenManufacturersModelsAliasesAndDefaultsFollowTheFormat) {
    ListFile list(kModelList);
    introspection::json_list::Dictionary d(list.path);
    std::vector<std::string> cameras;
    for (const auto& k : d.GetCameraManufacturers()) cameras.push_back(k.display_name);
    EXPECT_EQ((std::vector<std::string>{"Acme", "acme-lower"}), cameras) << "an @dvrs-only maker has no cameras";
    std::vector<std::string> dvrs;
    for (const auto& k : d.GetDvrManufacturers()) dvrs.push_back(k.name);
    EXPECT_EQ((std::vector<std::string>{"Acme", "Hikvision"}), dvrs);
    EXPECT_TRUE(d.GetDvrModels("Hikvision").empty()) << "<Network-SDK> is dropped, the maker stays";
    EXPECT_EQ((std::vector<std::string>{"", "Box", "Dome", "D1", "D2", "Open"}), d.GetCameraModels("Acme"));

    EXPECT_EQ(introspection::Auto, d.GetCameraDescription("Acme", "Box").urls.transport) << "a plain string";
    EXPECT_EQ("rtsp://{|host|}/box", d.GetCameraDescription("Acme", "Box").urls.video);
    EXPECT_EQ(introspection::Unset, d.GetCameraDescription("Acme", "Dome").urls.transport) << "\"TCP\" is no value";
    EXPECT_EQ("D2", d.GetCameraDescription("Acme", "D2").name);
    EXPECT_EQ(d.GetCameraDescription("Acme", "Dome").urls.video, d.GetCameraDescription("Acme", "D2").urls.video);
    const auto fallback = d.GetCameraDescription("Acme", "Unknown");
    EXPECT_EQ("", fallback.name);
    EXPECT_EQ("rtsp://{|host|}/default", fallback.urls.video);
    EXPECT_EQ(introspection::Udp, fallback.urls.transport);
    EXPECT_EQ(introspection::Auto, d.GetCameraDescription("Nobody", "X").urls.transport) << "empty description";
    const auto numbers = d.GetCameraDescription("acme-lower", "Cam");
    EXPECT_EQ("554", numbers.urls.video);
    EXPECT_EQ("true", numbers.audio);
    EXPECT_EQ("", numbers.md);
    const auto nvr = d.GetDvrDescription("Acme", "NVR");
    EXPECT_EQ(1, nvr.first_channel);
    EXPECT_EQ((std::vector<std::uint32_t>{4, 8}), nvr.channels);
    EXPECT_EQ(introspection::Tcp, nvr.urls.transport);
}

TEST(ModelList, GivenAliasesThatMeetOtherNames_ThenTheDictionaryAnswersAsTheReadListOrdersThem) {
    // The dictionary reads descriptions on demand; each lookup must give the
    // first description of that name in the order the whole list reads.
    ListFile list(R"({
      "Acme": {"A": {"video": "a", "models": ["B", "", 5]}, "B": {"video": "b", "transport": "auto"},
               "C": null, "D": {"video": "d", "models": "not a list"},
               "@dvrs": {"N1": {"video": "n1", "models": ["N2"]}, "N2": {"video": "n2"}, "S": "text"}},
      "Hikvision": {"@dvrs": {"<Network-SDK>": {"video": "sdk", "models": ["Kept"]},
                              "P": {"video": "p", "models": ["<Network-SDK>"]}, "": {"video": "default"}}}
    })");
    std::vector<introspection::json_list::CameraManufacturerDescription> cameras;
    std::vector<introspection::json_list::DvrManufacturerDescription> dvrs;
    introspection::json_list::LoadCameraManufacturerDescriptionList(list.path, &cameras, &dvrs);
    introspection::json_list::Dictionary d(list.path);

    ASSERT_EQ(1u, cameras.size());
    std::vector<std::string> names;
    for (const auto& m : cameras.front().models) names.push_back(m.name);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "", "5", "B", "C", "D"}), names);
    EXPECT_EQ(names, d.GetCameraModels("Acme"));
    std::set<std::string> seen;
    for (const auto& m : cameras.front().models) {
        if (!seen.insert(m.name).second) continue;  // a later one of the same name is never found
        const auto got = d.GetCameraDescription("Acme", m.name);
        EXPECT_EQ(m.name, got.name);
        EXPECT_EQ(m.urls.video, got.urls.video) << m.name;
        EXPECT_EQ(m.urls.transport, got.urls.transport) << m.name;
    }
    EXPECT_EQ("a", d.GetCameraDescription("Acme", "B").urls.video) << "A's alias comes before the entry B";
    EXPECT_EQ("a", d.GetCameraDescription("Acme", "Z").urls.video) << "the alias \"\" is the default";
    EXPECT_EQ("", d.GetCameraDescription("Acme", "C").urls.video);
    EXPECT_EQ(introspection::Unset, d.GetCameraDescription("Acme", "C").urls.transport) << "a null entry";

    ASSERT_EQ(2u, dvrs.size());
    for (const auto& m : dvrs) {
        names.clear();
        seen.clear();
        for (const auto& r : m.models) {
            names.push_back(r.name);
            if (!seen.insert(r.name).second) continue;
            const auto got = d.GetDvrDescription(m.name, r.name);
            EXPECT_EQ(r.name, got.name);
            EXPECT_EQ(r.urls.video, got.urls.video) << m.name << "/" << r.name;
            EXPECT_EQ(r.urls.transport, got.urls.transport) << m.name << "/" << r.name;
        }
        EXPECT_EQ(names, d.GetDvrModels(m.name)) << m.name;
    }
    EXPECT_EQ((std::vector<std::string>{"", "Kept", "P"}), d.GetDvrModels("Hikvision"))
        << "every \"<Network-SDK>\" goes, aliases of the dropped entry stay";
    EXPECT_EQ("default", d.GetDvrDescription("Hikvision", "<Network-SDK>").urls.video);
    EXPECT_EQ("sdk", d.GetDvrDescription("Hikvision", "Kept").urls.video);
    EXPECT_EQ("n1", d.GetDvrDescription("Acme", "N2").urls.video);
    EXPECT_EQ(introspection::Auto, d.GetDvrDescription("Acme", "S").urls.transport) << "a recorder that is no object";
}

TEST(ModelList, GivenBrokenLists_WhenTheFactoryReadsThem_ThenAnEmptyCatalogueAndAnErrorNamingTheFile) {
    const std::vector<std::string> broken = {
        "{not json",
        "[1, 2]",
        R"({"Acme": {"Dome": {"video": {"nested": 1}}}})",
        R"({"Acme": {"@dvrs": {"N": {"first_channel": "one"}}}})",
        R"({"Acme": {"@dvrs": {"N": {"channels": [4, -1]}}}})",
        R"({"Acme": {"Dome": {"models": [{}]}}})",
        R"({"Acme": 5})",
        std::string(5000, '[') + std::string(5000, ']'),
    };
    for (const std::string& text : broken) {
        ListFile list(text);
        try {
            introspection::json_list::Dictionary d(list.path);
            ADD_FAILURE() << "accepted: " << text.substr(0, 60);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("`" + list.path + "`")) << e.what();
        }
        Factory factory(ListSource(list.path));
        EXPECT_TRUE(factory.CameraManufacturers().empty());
        EXPECT_TRUE(factory.DvrManufacturers().empty());
    }
}

// A list the user removed is one warning for the process, not an error at
// every device dialog; a list that is there but broken stays an error.
TEST(ModelList, GivenNoListFile_ThenOnvifAloneAndOneWarning) {
    kvtest::TempDir dir;
    kvtest::LogCapture log({"introspection"});
    Factory::Sources s = ListSource(dir.file("removed.json"));
    s[Factory::Onvif];
    for (int i = 0; i < 3; ++i) {
        Factory missing(s);
        EXPECT_EQ(std::vector<std::string>{"<ONVIF>"}, missing.CameraManufacturers());
    }
    EXPECT_EQ(1u, log.Count("no model list at " + dir.file("removed.json")));
    EXPECT_TRUE(log.Lines(orvlog::Warning).size() == 1 && log.Lines(orvlog::Error).empty());
    ListFile broken("{");
    Factory f(ListSource(broken.path));
    EXPECT_EQ(1u, log.Lines(orvlog::Error).size());
}

TEST(ModelList, GivenTwoSourcesOfOnePath_ThenOneDictionaryUntilTheFileChanges) {
    ListFile list(kModelList);
    introspection::json_list::DictionaryCache cache;
    auto a = cache.GetDictionary(list.path);
    auto b = cache.GetDictionary(list.path);
    EXPECT_EQ(a.get(), b.get());
    kvtest::WriteFile(list.path, R"({"Other": {"M": "rtsp://{|host|}/"}, "Zeta": {"N": "x"}})");
    auto c = cache.GetDictionary(list.path);
    EXPECT_NE(a.get(), c.get()) << "an edited file is read again";
    EXPECT_EQ(2u, c->GetCameraManufacturers().size());
    a.reset();
    b.reset();
    c.reset();
    auto d = cache.GetDictionary(list.path);
    EXPECT_EQ(2u, d->GetCameraManufacturers().size()) << "read again after every user went";
}

TEST(ModelList, GivenBothSources_ThenOnvifFirstAndTheListInByteOrder) {
    ListFile list(kModelList);
    Factory::Sources s = ListSource(list.path);
    s[Factory::Onvif].AddValue("fastUpdateHint", "TRUE");
    Factory f(s);
    EXPECT_EQ((std::vector<std::string>{"<ONVIF>", "Acme", "acme-lower"}), f.CameraManufacturers());
    EXPECT_EQ((std::vector<std::string>{"<ONVIF>", "Acme", "Hikvision"}), f.DvrManufacturers());
    EXPECT_EQ("ONVIF", f.PresentName("<ONVIF>"));
    EXPECT_EQ("Acme", f.PresentName("Acme"));
    EXPECT_EQ("", f.PresentName("Nobody"));
    EXPECT_TRUE(f.HasNoInstantUpdateCamera("<ONVIF>"));
    EXPECT_FALSE(f.HasNoInstantUpdateCamera("Acme"));
    EXPECT_FALSE(f.HasNoInstantUpdateCamera("Nobody"));
    EXPECT_EQ(std::vector<std::string>{""}, f.CameraModels("ONVIF"));
    EXPECT_TRUE(f.CameraUpdater("Acme", "Dome", {}));
    EXPECT_FALSE(f.CameraUpdater("Nobody", "Dome", {}));
}

TEST(ModelList, GivenCameraTemplates_WhenUpdated_ThenFilledByTheParameters) {
    ListFile list(kModelList);
    Factory f(ListSource(list.path));
    auto dome = f.CameraUpdater("Acme", "Dome", {});
    ASSERT_TRUE(dome);
    EXPECT_FALSE(dome->GetDeviceInfo().second);
    struct Case {
        utils::StringPairList params;
        std::string video;
    } cases[] = {
        {Params({{"host", "10.0.0.9"}}), "rtsp://10.0.0.9/main"},
        {Params({{"host", "10.0.0.9"}, {"port", "8554"}}), "rtsp://10.0.0.9:8554/main"},
        {Params({{"host", "h"}, {"port", "1"}, {"username", "u"}}), "rtsp://u@h:1/main"},
        {Params({{"host", "h"}, {"username", "u"}, {"password", "p%40"}}), "rtsp://u:p%40@h/main"},
        {Params({{"host", "[::1]"}, {"password", "p"}}), "rtsp://[::1]/main"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(introspection::Ok, dome->Update(c.params));
        EXPECT_EQ(c.video, dome->GetDeviceInfo().first.urls.video);
    }
    const auto d = dome->GetDeviceInfo().first;
    EXPECT_EQ("acme?port=80", d.md) << "the default of http_port";
    EXPECT_EQ("acme-ptz://[::1]", d.ptz);
    EXPECT_EQ((std::set<std::string>{"host", "http_port", "password", "port", "username"}),
              dome->AvailableParameters());
    auto open = f.CameraUpdater("Acme", "Open", {});
    EXPECT_EQ(introspection::Ok, open->Update(Params({{"host", "h"}})));
    EXPECT_EQ("", open->GetDeviceInfo().first.urls.video) << "an open pattern gives nothing";
}

TEST(ModelList, GivenARecorder_ThenChannelsIdsArchiveStreamMapAndUnfilledTemplates) {
    ListFile list(kModelList);
    Factory f(ListSource(list.path));
    auto nvr = f.DvrUpdater("Acme", "NVR", {});
    ASSERT_TRUE(nvr);
    EXPECT_TRUE(nvr->ChannelsId(4).empty()) << "before an update";
    EXPECT_FALSE(nvr->UpdateChannel("1").second);
    ASSERT_EQ(introspection::Ok, nvr->Update(Params({{"host", "nvr.lan"}})));
    EXPECT_EQ("rtsp://{|host|}/ch{|channel|}", nvr->GetDeviceInfo().first.urls.video);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), nvr->ChannelsId(4));
    EXPECT_TRUE(nvr->ChannelsId(16).empty());
    const auto ch = nvr->UpdateChannel("3");
    ASSERT_TRUE(ch.second);
    EXPECT_EQ("rtsp://nvr.lan/ch3", ch.first.urls.video);
    EXPECT_EQ(introspection::Tcp, ch.first.urls.transport);
    EXPECT_EQ("acme-arc://nvr.lan", nvr->UpdateArchive({}).first);
    std::map<utils::EntityId, std::string> streams{{utils::EntityId(3), "B"}, {utils::EntityId(1), "A"}};
    EXPECT_EQ("acme-arc://nvr.lan?stream_map=1=A;3=B;&", nvr->UpdateArchive(streams).first);
}

}  // namespace
