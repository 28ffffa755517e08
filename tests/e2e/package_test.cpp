// The Debian package of this build as an administrator gets it: made with
// cpack, checked by lintian, unpacked with dpkg-deb, and its programs started
// the way their systemd units start them, with the units' folders under
// /var/lib and /etc moved into a temporary folder.
#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace {

struct Unit {
    std::map<std::string, std::string> service;  // the [Service] settings, the last of each name
    std::vector<std::string> environment;        // every Environment= assignment
    std::vector<std::string> exec;               // ExecStart split at blanks
};

Unit ReadUnit(const std::string& path) {
    Unit unit;
    std::istringstream in(kvtest::ReadFile(path));
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (section != "[Service]" || eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        unit.service[name] = value;
        if (name == "Environment") unit.environment.push_back(value);
    }
    std::istringstream words(unit.service["ExecStart"]);
    for (std::string w; words >> w;) unit.exec.push_back(w);
    return unit;
}

// Every occurrence of `from` in text replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// True when the process maps a file whose path begins with prefix and ends
// with name.
bool Maps(int pid, const std::string& prefix, const std::string& name) {
    std::istringstream maps(kvtest::ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        if (file.compare(0, prefix.size(), prefix) == 0 && file.size() >= name.size() &&
            file.compare(file.size() - name.size(), name.size(), name) == 0)
            return true;
    }
    return false;
}

// The package built once for the whole case (cpack takes a while).
struct Package {
    kvtest::TempDir dir;
    std::string deb;
    std::string Root() const { return dir.file("root"); }
};

void CheckPackage(const Package& p) {
    const std::string lintian = kvtest::FindProgram("lintian");
    ASSERT_FALSE(lintian.empty()) << "lintian is not installed (scripts/install-deps)";
    std::string out;
    EXPECT_EQ(0, kvtest::Run({lintian, "--fail-on", "error", p.deb}, &out)) << out;
    EXPECT_EQ(std::string::npos, ("\n" + out).find("\nE: ")) << out;

    std::string depends;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("dpkg-deb"), "-f", p.deb, "Depends"}, &depends));
    for (const char* library : {"libavformat", "libjsoncpp", "libssl3", "adduser"})
        EXPECT_NE(std::string::npos, depends.find(library)) << depends;
}

void CheckServer(const Package& p) {
    const Unit unit = ReadUnit(p.Root() + "/lib/systemd/system/koravel-server.service");
    ASSERT_FALSE(unit.exec.empty());
    EXPECT_EQ("/usr/bin/koravel-server", unit.exec[0]);
    // The sandbox lets the server write where its environment puts the work
    // directory, and nowhere else.
    ASSERT_EQ(std::vector<std::string>{"XDG_DATA_HOME=/var/lib"}, unit.environment);
    EXPECT_EQ("strict", unit.service.at("ProtectSystem"));
    EXPECT_EQ("/var/lib/KoravelServer", unit.service.at("ReadWritePaths"));
    EXPECT_EQ("KoravelServer", unit.service.at("StateDirectory"));

    e2e::ServerRun server;  // its XDG_DATA_HOME is the unit's /var/lib
    server.SetProgram(p.Root() + unit.exec[0]);
    server.Start(std::vector<std::string>(unit.exec.begin() + 1, unit.exec.end()));
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    // Its libraries and its modules folder are the package's, not the build's.
    EXPECT_TRUE(Maps(server.Pid(), p.Root() + "/usr/lib/koravel-server/", "/libcc_core.so"));
    EXPECT_TRUE(Maps(server.Pid(), p.Root() + "/usr/lib/koravel-server/modules/", "/libdahuabridge.so")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30)));
}

void CheckRelay(const Package& p) {
    const Unit unit = ReadUnit(p.Root() + "/lib/systemd/system/koravel-relay.service");
    ASSERT_FALSE(unit.exec.empty());
    EXPECT_EQ("/usr/bin/koravel-relay", unit.exec[0]);
    EXPECT_EQ("/var/lib/koravel-relay", unit.service.at("ReadWritePaths"));
    EXPECT_EQ("koravel-relay", unit.service.at("StateDirectory"));

    // The unit's folders in the temporary one, the account made as the
    // service guide says, and loopback instead of every address.
    kvtest::TempDir dir;
    const std::string state = dir.file("state"), etc = dir.file("etc");
    ASSERT_EQ(0, kvtest::Run({"mkdir", "-p", state, etc}));
    kvtest::TestCa ca(dir.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    const kvtest::CertFiles cert = ca.Issue(leaf);
    ASSERT_EQ(0, kvtest::Run({"cp", cert.cert, etc + "/relay.pem"}));
    ASSERT_EQ(0, kvtest::Run({"cp", cert.key, etc + "/relay.key"}));
    const std::string relay = p.Root() + unit.exec[0];
    std::string out;
    ASSERT_EQ(0, kvtest::Run({"/bin/sh", "-c", "printf 'server-password\\n' | \"$0\" passwd \"$1\" 77", relay,
                              state + "/accounts.txt"},
                             &out))
        << out;
    const int port = kvtest::FreeTcpPort();
    std::vector<std::string> argv = {relay};
    for (size_t i = 1; i < unit.exec.size(); ++i)
        argv.push_back(Replace(Replace(Replace(unit.exec[i], "/var/lib/koravel-relay", state), "/etc/koravel-relay", etc),
                               "0.0.0.0:8443", "127.0.0.1:" + std::to_string(port)));
    kvtest::Process process(argv, dir.file("relay.log"));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(dir.file("relay.log")).find("(TLS)") != std::string::npos || !process.Running(); },
        std::chrono::seconds(20)));
    EXPECT_NE(std::string::npos, kvtest::ReadFile(dir.file("relay.log")).find("listening on 127.0.0.1:" + std::to_string(port) + " (TLS)"))
        << kvtest::ReadFile(dir.file("relay.log"));
    EXPECT_EQ(0, process.Stop(SIGTERM, std::chrono::seconds(20))) << kvtest::ReadFile(dir.file("relay.log"));
}

TEST(DebianPackage, GivenThePackage_ThenLintianFindsNoErrorAndTheUnpackedProgramsRunAsTheirUnitsSay) {
    Package p;
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("cpack"), "--config", std::string(KV_BUILD_DIR) + "/CPackConfig.cmake", "-G",
                              "DEB", "-B", p.dir.file("pkg")},
                             &out))
        << out;
    const std::vector<std::string> debs = kvtest::FilesIn(p.dir.file("pkg"), ".deb");
    ASSERT_EQ(1u, debs.size()) << out;
    p.deb = p.dir.file("pkg/" + debs[0]);
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("dpkg-deb"), "-x", p.deb, p.Root()}, &out)) << out;
    {
        SCOPED_TRACE("lintian and the dependencies");
        CheckPackage(p);
    }
    {
        SCOPED_TRACE("koravel-server.service");
        CheckServer(p);
    }
    {
        SCOPED_TRACE("koravel-relay.service");
        CheckRelay(p);
    }
}

}  // namespace
