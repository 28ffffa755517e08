// The pages of docs/reference/ against the code's own tables: the HTTP
// router's paths, the JSON commands a running core serves, the members of
// camcored.config that the tables of the loaders list and the options each
// program's --help names. A case fails naming what a page lacks and what it
// names that the code does not have.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <orvlog/logcore.h>

#include "CamCore/main_app.h"
#include "cc_http/url_router.h"
#include "utils/file.h"
#include "utils/system.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "velmora/application.h"
#include "velmora/config_keys.h"
#include "velmora/config_loader.h"

namespace {

using Names = std::set<std::string>;

std::string Page(const std::string& name) {
    const std::string text = kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/docs/reference/" + name);
    EXPECT_FALSE(text.empty()) << "docs/reference/" << name << " is missing";
    return text;
}

// The first group of each match of pattern (applied line by line) in the
// lines of text; `within` keeps only the lines below a heading that holds it
// and above the next heading of that level.
Names Matches(const std::string& text, const std::string& pattern, const std::string& within = {}) {
    const std::regex re(pattern);
    Names out;
    std::istringstream in(text);
    bool inside = within.empty();
    for (std::string line; std::getline(in, line);) {
        if (!within.empty() && line.compare(0, 3, "## ") == 0) inside = line.find(within) != std::string::npos;
        if (!inside) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), re), end; it != end; ++it) out.insert((*it)[1]);
    }
    return out;
}

// True when name is the pattern or matches it ("device.fs.*").
bool Fits(const std::string& name, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return name == pattern;
    return name.size() >= star && name.compare(0, star, pattern, 0, star) == 0;
}

// What the code has (patterns with '*' stand for the names that fit them)
// against what the page names.
void ExpectSame(const Names& code, const Names& page, const std::string& what) {
    std::vector<std::string> lacks, excess;
    for (const std::string& c : code) {
        bool documented = false;
        for (const std::string& p : page) documented = documented || Fits(p, c);
        if (!documented) lacks.push_back(c);
    }
    for (const std::string& p : page) {
        bool known = false;
        for (const std::string& c : code) known = known || Fits(p, c);
        if (!known) excess.push_back(p);
    }
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& n : v) s += "\n  " + n;
        return s;
    };
    EXPECT_TRUE(lacks.empty()) << what << " lacks:" << list(lacks);
    EXPECT_TRUE(excess.empty()) << what << " names what the code does not have:" << list(excess);
}

TEST(ReferenceDocs, GivenTheRouteTable_ThenHttpMdHasAHeadingForEachPathAndNoOther) {
    cc_http_backend::UrlRouter router(boost::make_shared<utils::mbus::MsgBus>("reference-docs"));
    const std::vector<std::string> paths = router.Paths();
    ASSERT_FALSE(paths.empty());
    // "### `GET /flv/live`", "### `GET, POST /plugin/<name>`"
    Names page = Matches(Page("http.md"), "^#{2,4} `(?:[A-Z]+(?:, [A-Z]+)* )?(/[^` ]*)`");
    Names documented;
    for (const std::string& p : page) documented.insert(std::regex_replace(p, std::regex("<[a-z_]+>"), "*"));
    ExpectSame(Names(paths.begin(), paths.end()), documented, "docs/reference/http.md");
}

// Every path of the tree of tables, a table reached again through another
// member (the archive table of "archive" and "archives") named only once
// with its members.
void CollectPaths(const velmora::ConfigSection& table, const std::string& prefix, std::set<const void*>* seen,
                  Names* out) {
    for (const velmora::ConfigKey& key : table.keys) {
        const std::string path = prefix.empty() ? key.name : prefix + "." + key.name;
        out->insert(path);
        if (key.members && seen->insert(key.members).second) CollectPaths(*key.members, path, seen, out);
    }
}

TEST(ReferenceDocs, GivenTheConfigurationTables_ThenConfigurationMdHasARowForEachMemberAndNoOther) {
    Names code;
    std::set<const void*> seen{&velmora::config_keys::Root()};
    CollectPaths(velmora::config_keys::Root(), "", &seen, &code);
    // "| `cameras[].recordType` | ...": the array marks left out.
    Names page;
    for (const std::string& p : Matches(Page("configuration.md"), "^\\| `([A-Za-z][^`]*)`"))
        page.insert(std::regex_replace(p, std::regex("\\[\\]"), ""));
    ExpectSame(code, page, "docs/reference/configuration.md");
}

TEST(ReferenceDocs, GivenEachProgramsHelp_ThenCliMdNamesEachOptionAndNoOther) {
    const std::string page = Page("cli.md");
    const struct {
        const char* program;
        const char* section;
    } programs[] = {{KORAVEL_SERVER_BIN, "`koravel-server`"}, {KORAVEL_RELAY_BIN, "`koravel-relay`"}};
    for (const auto& p : programs) {
        std::string help;
        kvtest::Run({p.program, "--help"}, &help);
        const Names options = Matches(help, "(--[a-z][a-z-]*)");
        ASSERT_FALSE(options.empty()) << help;
        // The options in the first column of the section's tables.
        ExpectSame(options, Matches(page, "^\\| [^|]*?(--[a-z][a-z-]*)", p.section),
                   std::string("docs/reference/cli.md, section ") + p.section);
    }
}

// A camera of each kind of device service the server has, its device
// simulated where the service asks it what it can do.
class CoreWithDeviceServices : public ::testing::Test {
protected:
    void SetUp() override {
        CamCore::ClearModules();
        saved_ = utils::GetCurrentDir();
        utils::SetCurrentDir(dir_.path());
        CMainApp::SetupCdiFactory();
    }
    void TearDown() override {
        if (app_) app_->StopCamCore();
        app_.reset();
        utils::SetCurrentDir(saved_);
        orvlog::LogCore::Get().RemoveAllSinks();
    }

    int Post(const std::string& body) {
        std::string out;
        kvtest::Run({"curl", "-s", "-o", dir_.file("reply"), "-w", "%{http_code}", "--max-time", "20", "-X", "POST", "-H",
                     "Content-Type: application/json", "--data-binary", body,
                     "http://127.0.0.1:" + std::to_string(port_) + "/jsoncmd"},
                    &out);
        return std::atoi(out.c_str());
    }

    kvtest::TempDir dir_;
    std::string saved_;
    int port_ = kvtest::FreeTcpPort();
    std::unique_ptr<velmora::Application> app_;
};

const char kKdspDevice[] = R"({
  "methods": {"system.get_info": {}, "snapshot": {}, "config.get": {}, "config.set": {}, "wireless.scan": {},
              "system.update_version": {}, "system.passwd": {}},
  "replies": {"system.get_info": {"reply": {"vendor": "Acme", "model": "K2", "serial": "SN-K2",
                                            "targets": {"cam1": {"live": {}}}}},
              "video.get": {"stream": "h264", "width": 352, "height": 288, "fps": 25}}})";

TEST_F(CoreWithDeviceServices, GivenACameraOfEachDeviceService_ThenJsoncmdMdHasAHeadingForEachCommandAndNoOther) {
    kvtest::OnvifDevice onvif(R"({"users": {"admin": "secret"},
        "information": {"manufacturer": "Acme", "model": "Dome-7", "serial": "REF-1"},
        "relayOutputs": [{"token": "Door", "mode": "Bistable", "idleState": "closed"}]})");
    kvtest::KdspPeer kdsp(kKdspDevice);
    const std::string path = dir_.file("camcored.config");
    const std::string http = "http://admin:pw@127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/";
    // The ONVIF service finds its device at the camera's host; the device
    // service of a kdsp device serves the cameras of its targets.
    std::string cameras = R"({"id": 1, "url": "rtsp://127.0.0.1:)" + std::to_string(kvtest::FreeTcpPort()) +
                          R"(/none", "user": "admin", "password": "secret",
        "customDevInfoType": "onvif?port=)" + std::to_string(onvif.port()) + R"("},
        {"id": 2, "url": ")" + kdsp.url() + R"(/?target=cam1&profile=0", "customDevInfoType": "kdsp",
         "cdiUrl": ")" + kdsp.url() + R"("})";
    int id = 3;
    for (const char* type : {"isapi_anpr", "dahua_anpr", "isapi_acs", "dahua_acs"})
        cameras += ", {\"id\": " + std::to_string(id++) + ", \"url\": \"animation://\", \"customDevInfoType\": \"" +
                   type + "\", \"cdiUrl\": \"" + http + "\"}";
    kvtest::WriteFile(path, R"({"logs": {"profile": {}},
        "localView": {"useLocalView": true, "address": "127.0.0.1", "streamerPort": )" + std::to_string(port_) +
                                R"(}, "cameras": [)" + cameras + "]}");
    app_.reset(new velmora::Application(path, velmora::Settings(), nullptr, nullptr));
    velmora::LoadSettings(path, "", nullptr, &app_->MutableSettings());
    app_->ConfigureCamCore(boost::make_shared<utils::JsonPersistentStorage>(), boost::function<bool()>());
    app_->StartCamCore();
    ASSERT_TRUE(kvtest::WaitForTcpPort(port_));
    // The services that ask their device announce once it answered; the
    // others announce when they start, before.
    for (int camera : {1, 2})
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                return Post(R"({"cmd": "get_info", "uid": "u", "args": {"camera": )" + std::to_string(camera) + "}}") ==
                       200;
            },
            std::chrono::seconds(40), std::chrono::milliseconds(200)))
            << "camera " << camera << ": " << kvtest::ReadFile(dir_.file("reply"));

    const std::string prefix = "orv.jsoncmd.run.";
    Names code;
    for (const std::string& p : app_->MainApp().GetMsgBus()->SubscribedPatterns(prefix)) code.insert(p.substr(prefix.size()));
    ExpectSame(code, Matches(Page("jsoncmd.md"), "^#{2,4} `([a-z_][a-z0-9_.*-]*)`"), "docs/reference/jsoncmd.md");
}

}  // namespace
