// The Debian packages of this build as an administrator gets them: made with
// cpack, checked by Debian's own tools (lintian, hardening-check,
// desktop-file-validate, systemd-analyze), unpacked with dpkg-deb, and their
// programs started the way their systemd units start them: inside the units'
// sandbox (tests/support/peers/unit_sandbox.py applies it without systemd),
// with the units' folders under /var/lib and /etc moved into temporary ones.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace {

const char* const kPackages[] = {"koravel-server", "koravel-relay", "koravel-desktop"};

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

// The packages, made once for every case by the test debian_packages_made
// (cpack takes a while), all three unpacked into one root, as an
// installation puts them.
struct Packages {
    std::string dir = KV_PACKAGE_DIR;
    std::map<std::string, std::string> deb;  // package name -> its file
    std::string Root() const { return dir + "/root"; }
    std::string Field(const std::string& package, const std::string& field) const {
        std::string out;
        kvtest::Run({kvtest::FindProgram("dpkg-deb"), "-f", deb.at(package), field}, &out);
        return out.substr(0, out.find_last_not_of('\n') + 1);
    }
};

// The unpacked program run to its end with args; its exit status, output in *out.
int RunUnpacked(const Packages& p, const std::string& program, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", p.Root() + "/usr/bin/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, out);
}

// A sanitizer build's programs write their reports where its options'
// log_path says: that folder stays writable in the sandbox, so that a report
// is kept instead of failing the program that makes it.
std::vector<std::string> SanitizerReportFolders() {
    std::vector<std::string> folders;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* options = std::getenv(name);
        if (!options) continue;
        const std::string text = options;
        const size_t at = text.find("log_path=");
        if (at == std::string::npos) continue;
        const std::string path = text.substr(at + 9, text.find(':', at) - at - 9);
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) continue;
        const std::string folder = path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end() && ::access(folder.c_str(), W_OK) == 0)
            folders.push_back(folder);
    }
    return folders;
}

// The command that starts a program inside the unit's sandbox, writing only
// the `writable` folders, with `keep` (what it reads from the temporary
// folder) visible.
std::vector<std::string> Sandbox(const std::string& unit, const std::vector<std::string>& writable,
                                 const std::vector<std::string>& keep) {
    std::vector<std::string> argv = {kvtest::DebianPython(),
                                     std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/unit_sandbox.py", unit};
    for (const std::string& d : writable) argv.insert(argv.end(), {"--rw", d});
    for (const std::string& d : SanitizerReportFolders()) argv.insert(argv.end(), {"--rw", d});
    for (const std::string& d : keep) argv.insert(argv.end(), {"--keep", d});
    argv.push_back("--");
    // The leak checker stops the program's threads with ptrace, which the
    // unit's system call filter forbids: inside the sandbox it is off (the
    // other tests check the same programs for leaks), the rest of the
    // address checks stay on.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        argv.insert(argv.end(), {"/usr/bin/env", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"});
    return argv;
}

// The build's compile commands all have Debian's hardening flags, and
// hardening-check passes every program and library of the packages. Control
// flow integrity (-fcf-protection) is not among Debian 12's flags. Two of
// its answers mean that the compiler had nothing to protect in that file,
// and pass when the file was built with the flags: "Stack protected: no"
// (no function with an array or an address-taken local) and "Fortify Source
// functions: no, only unprotected functions found" (each call of a checked
// function has a size known only at run time, such as the wmemcpy of
// std::wstring).
void CheckHardening(const Packages& p) {
    const std::string commands = kvtest::ReadFile(std::string(KV_BUILD_DIR) + "/compile_commands.json");
    size_t compiles = 0;
    for (size_t at = 0; (at = commands.find("\"command\": \"", at)) != std::string::npos; ++compiles) {
        const size_t end = commands.find('\n', at);
        const std::string command = commands.substr(at, end - at);
        at = end;
        if (command.find("-D_FORTIFY_SOURCE=2") == std::string::npos ||
            command.find("-fstack-protector-strong") == std::string::npos) {
            ADD_FAILURE() << "built without the hardening flags: " << command;
            break;
        }
    }
    EXPECT_LT(100u, compiles);

    const std::string check = kvtest::FindProgram("hardening-check");
    ASSERT_FALSE(check.empty()) << "hardening-check (devscripts) is not installed";
    std::vector<std::string> files;
    for (const char* program : {"koravel-server", "koravel-relay", "qnorvik"}) files.push_back("/usr/bin/" + std::string(program));
    for (const char* folder : {"/usr/lib/koravel-server", "/usr/lib/koravel-server/modules",
                               "/usr/lib/koravel-server/desktop", "/usr/lib/koravel-relay"})
        for (const std::string& lib : kvtest::FilesIn(p.Root() + folder, ".so")) files.push_back(folder + ("/" + lib));
    EXPECT_LT(30u, files.size());
    std::vector<std::string> argv = {check, "--nocfprotection"};
    for (const std::string& f : files) argv.push_back(p.Root() + f);
    std::string out;
    kvtest::Run(argv, &out);
    std::istringstream lines(out);
    std::string file;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') file = line.substr(0, line.size() - 1);
        if (line.find(": no") == std::string::npos || line.find("(ignored)") != std::string::npos) continue;
        const bool nothingToProtect = line == " Stack protected: no, not found!" ||
                                      line == " Fortify Source functions: no, only unprotected functions found!";
        EXPECT_TRUE(nothingToProtect) << file << ":" << line;
    }
    EXPECT_NE(std::string::npos, out.find("Immediate binding: yes")) << out;
    EXPECT_EQ(std::string::npos, out.find("Immediate binding: no")) << out;
}

void CheckPackages(const Packages& p) {
    std::string out;
    // One version, the program's own.
    ASSERT_EQ(0, RunUnpacked(p, "koravel-server", {"--version"}, &out)) << out;
    const std::string version = out.substr(0, out.find('\n'));
    for (const char* package : kPackages) EXPECT_EQ(version, p.Field(package, "Version")) << package;

    const std::string lintian = kvtest::FindProgram("lintian");
    ASSERT_FALSE(lintian.empty()) << "lintian is not installed (scripts/install-deps)";
    // Its informational tags too: a word of the programs' own texts (the log's
    // lines among them) that lintian finds misspelled.
    std::vector<std::string> argv = {lintian, "--fail-on", "error,warning", "--display-info"};
    for (const auto& [name, file] : p.deb) argv.push_back(file);
    EXPECT_EQ(0, kvtest::Run(argv, &out)) << out;
    EXPECT_EQ(std::string::npos, ("\n" + out).find("\nE: ")) << out;
    EXPECT_EQ(std::string::npos, ("\n" + out).find("\nW: ")) << out;
    EXPECT_EQ(std::string::npos, out.find("spelling-error-in-binary")) << out;

    // What each needs, from dpkg-shlibdeps and the maintainer scripts (and
    // the desktop program Qt's own catalogues); the relay needs no server.
    const std::map<std::string, std::vector<std::string>> needs = {
        {"koravel-server", {"libavformat", "libjsoncpp", "libssl3", "adduser", "init-system-helpers"}},
        {"koravel-relay", {"libssl3", "adduser", "init-system-helpers"}},
        {"koravel-desktop", {"libqt5widgets5", "libqt5multimedia5", "koravel-server (= " + version + ")",
                             "qttranslations5-l10n"}}};
    for (const auto& [package, libraries] : needs) {
        const std::string depends = p.Field(package, "Depends");
        for (const std::string& library : libraries) EXPECT_NE(std::string::npos, depends.find(library)) << depends;
    }
    EXPECT_EQ(std::string::npos, p.Field("koravel-relay", "Depends").find("koravel-server"));

    // Every Debian package they depend on is one that the booted system's
    // root is prepared with (it reaches no mirror); a sanitizer build's
    // packages also need its runtimes, which no release depends on.
    if (!KV_HARDENED_BUILD) return;
    std::set<std::string> listed;
    std::istringstream list(kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/packaging/deb/debian-depends.txt"));
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string word; words >> word;) listed.insert(word);
    }
    for (const char* package : kPackages) {
        std::istringstream depends(p.Field(package, "Depends"));
        for (std::string need; std::getline(depends, need, ',');) {
            std::istringstream words(need.substr(0, need.find_first_of("|(")));
            std::string name;
            words >> name;
            if (name.rfind("koravel-", 0) == 0) continue;
            EXPECT_EQ(1u, listed.count(name)) << package << " depends on " << name
                                              << ", which packaging/deb/debian-depends.txt lacks";
        }
    }
}

// Each program's manual page lists every option its --help lists.
void CheckManualPages(const Packages& p) {
    for (const char* program : {"koravel-server", "koravel-relay", "qnorvik"}) {
        SCOPED_TRACE(program);
        const std::string page = p.Root() + "/usr/share/man/man1/" + program + ".1.gz";
        std::string help, roff;
        ASSERT_EQ(0, RunUnpacked(p, program, {"--help"}, &help)) << help;
        ASSERT_EQ(0, kvtest::Run({"/bin/gzip", "-dc", page}, &roff)) << roff;
        std::string title = program;
        for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(std::string::npos, roff.find(".TH " + title + " \"1\"")) << roff.substr(0, 300);
        const std::regex option("--[a-z][a-z-]*");
        std::set<std::string> options;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
            options.insert(it->str());
        EXPECT_LT(1u, options.size()) << help;
        for (const std::string& o : options)
            EXPECT_NE(std::string::npos, roff.find(Replace(o, "-", "\\-"))) << o << " is not in " << page;
    }
}

// The width and height a PNG file's header gives.
std::pair<int, int> PngSize(const std::string& path) {
    const std::string data = kvtest::ReadFile(path);
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return (uint8_t(data[at]) << 24) | (uint8_t(data[at + 1]) << 16) | (uint8_t(data[at + 2]) << 8) | uint8_t(data[at + 3]);
    };
    return {int(be32(16)), int(be32(20))};
}

void CheckDesktopEntry(const Packages& p) {
    const std::string entry = p.Root() + "/usr/share/applications/qnorvik.desktop";
    const std::string validate = kvtest::FindProgram("desktop-file-validate");
    ASSERT_FALSE(validate.empty()) << "desktop-file-validate (desktop-file-utils) is not installed";
    std::string out;
    EXPECT_EQ(0, kvtest::Run({validate, entry}, &out)) << out;
    const std::string text = kvtest::ReadFile(entry);
    EXPECT_NE(std::string::npos, text.find("\nExec=qnorvik\n")) << text;
    ASSERT_NE(std::string::npos, text.find("\nIcon=qnorvik\n")) << text;

    // The icon by its name in the hicolor theme, at the size of its folder.
    const std::string hicolor = p.Root() + "/usr/share/icons/hicolor";
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(std::make_pair(size, size), PngSize(hicolor + "/" + dim + "/apps/qnorvik.png")) << dim;
    }
    const std::string cache = kvtest::FindProgram("gtk-update-icon-cache");
    ASSERT_FALSE(cache.empty()) << "gtk-update-icon-cache is not installed";
    // The theme's index is hicolor-icon-theme's, which the desktop pulls in.
    if (::access("/usr/share/icons/hicolor/index.theme", F_OK) == 0) {
        ASSERT_EQ(0, kvtest::Run({"/bin/cp", "/usr/share/icons/hicolor/index.theme", hicolor + "/"}));
    }
    ASSERT_EQ(0, kvtest::Run({cache, "--force", "--ignore-theme-index", hicolor}, &out)) << out;
    EXPECT_NE(std::string::npos, kvtest::ReadFile(hicolor + "/icon-theme.cache").find("qnorvik"));
}

// The unit's sandbox, rated by systemd itself.
void CheckSandbox(const std::string& unitFile, const std::string& families) {
    const Unit unit = ReadUnit(unitFile);
    EXPECT_EQ("", unit.service.at("CapabilityBoundingSet"));
    EXPECT_EQ(families, unit.service.at("RestrictAddressFamilies"));
    for (const char* on : {"ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs", "ProtectControlGroups",
                           "LockPersonality", "MemoryDenyWriteExecute", "RestrictNamespaces", "PrivateDevices",
                           "NoNewPrivileges"})
        EXPECT_EQ(1u, unit.service.count(on) && unit.service.at(on) == "true") << on;
    const std::string analyze = kvtest::FindProgram("systemd-analyze");
    ASSERT_FALSE(analyze.empty()) << "systemd-analyze (systemd) is not installed";
    std::string out;
    kvtest::Run({analyze, "security", "--no-pager", "--offline=true", unitFile}, &out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Overall exposure level for [^:]+: ([0-9.]+) (\\w+)"))) << out;
    EXPECT_LE(std::stod(m[1]), 3.0) << out;
    EXPECT_EQ("OK", m[2].str()) << out;
}

void CheckServer(const Packages& p) {
    const std::string unitFile = p.Root() + "/lib/systemd/system/koravel-server.service";
    const Unit unit = ReadUnit(unitFile);
    ASSERT_FALSE(unit.exec.empty());
    EXPECT_EQ("/usr/bin/koravel-server", unit.exec[0]);
    // The sandbox lets the server write where its environment puts the work
    // directory, and nowhere else.
    ASSERT_EQ(std::vector<std::string>{"XDG_DATA_HOME=/var/lib"}, unit.environment);
    EXPECT_EQ("strict", unit.service.at("ProtectSystem"));
    EXPECT_EQ("/var/lib/KoravelServer", unit.service.at("ReadWritePaths"));
    EXPECT_EQ("KoravelServer", unit.service.at("StateDirectory"));
    CheckSandbox(unitFile, "AF_UNIX AF_INET AF_INET6 AF_NETLINK");

    e2e::ServerRun server;  // its XDG_DATA_HOME is the unit's /var/lib
    server.SetProgram(p.Root() + unit.exec[0]);
    server.Start(std::vector<std::string>(unit.exec.begin() + 1, unit.exec.end()),
                 Sandbox(unitFile, {server.Dir().path()}, {p.Root()}));
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_NE(std::string::npos, server.Output().find("unit_sandbox: ")) << server.Output();
    EXPECT_NE(std::string::npos, server.Output().find("LimitNOFILE=")) << server.Output();
    // The server takes all the unit gives it, and says so.
    std::istringstream limits(kvtest::ReadFile("/proc/" + std::to_string(server.Pid()) + "/limits"));
    std::string soft, hard;
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max open files", 0) == 0) std::istringstream(line.substr(14)) >> soft >> hard;
    EXPECT_EQ(hard, soft);
    EXPECT_NE(std::string::npos, server.Log().find("open files: up to " + soft)) << server.Log();
    // Live video, and a recording of it, with the sandbox's limits.
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    EXPECT_LE(1u, e2e::WaitForRecords(server, 1, std::chrono::seconds(60)).size()) << server.Log();
    // Its libraries and its modules folder are the package's, not the build's.
    EXPECT_TRUE(Maps(server.Pid(), p.Root() + "/usr/lib/koravel-server/", "/libcc_core.so"));
    EXPECT_TRUE(Maps(server.Pid(), p.Root() + "/usr/lib/koravel-server/modules/", "/libdahuabridge.so")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30))) << server.Output();
}

void CheckRelay(const Packages& p) {
    const std::string unitFile = p.Root() + "/lib/systemd/system/koravel-relay.service";
    const Unit unit = ReadUnit(unitFile);
    ASSERT_FALSE(unit.exec.empty());
    EXPECT_EQ("/usr/bin/koravel-relay", unit.exec[0]);
    EXPECT_EQ("koravel-relay", unit.service.at("User"));
    EXPECT_EQ("/var/lib/koravel-relay", unit.service.at("ReadWritePaths"));
    EXPECT_EQ("koravel-relay", unit.service.at("StateDirectory"));
    CheckSandbox(unitFile, "AF_UNIX AF_INET AF_INET6");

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
    std::vector<std::string> argv = Sandbox(unitFile, {state}, {p.Root(), etc});
    argv.push_back(relay);
    for (size_t i = 1; i < unit.exec.size(); ++i)
        argv.push_back(Replace(Replace(Replace(unit.exec[i], "/var/lib/koravel-relay", state), "/etc/koravel-relay", etc),
                               "0.0.0.0:8443", "127.0.0.1:" + std::to_string(port)));
    kvtest::Process process(argv, dir.file("relay.log"));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(dir.file("relay.log")).find("(TLS)") != std::string::npos || !process.Running(); },
        std::chrono::seconds(20)));
    EXPECT_NE(std::string::npos, kvtest::ReadFile(dir.file("relay.log")).find("listening on 127.0.0.1:" + std::to_string(port) + " (TLS)"))
        << kvtest::ReadFile(dir.file("relay.log"));
    // SIGUSR1 writes the statistics into the one folder it may write.
    ::kill(process.pid(), SIGUSR1);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::access((state + "/relay-stats.txt").c_str(), F_OK) == 0; },
                                  std::chrono::seconds(10)))
        << kvtest::ReadFile(dir.file("relay.log"));
    EXPECT_EQ(0, process.Stop(SIGTERM, std::chrono::seconds(20))) << kvtest::ReadFile(dir.file("relay.log"));
}

void CheckDesktopProgram(const Packages& p) {
    std::string out, version;
    EXPECT_EQ(0, RunUnpacked(p, "qnorvik", {"--help"}, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("--hide-main-window")) << out;
    EXPECT_EQ(0, RunUnpacked(p, "qnorvik", {"--version"}, &out)) << out;
    ASSERT_EQ(0, RunUnpacked(p, "koravel-server", {"--version"}, &version)) << version;
    EXPECT_EQ(version, out);
    // Its translations where the program looks for them.
    EXPECT_FALSE(kvtest::FilesIn(p.Root() + "/usr/share/koravel-server/Resources", ".qm").empty());
}

// Each case checks the packages that the fixture's test made, as they
// are: ctest runs that test first.
class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(KV_BUILD_DIR, W_OK) != 0)
            GTEST_SKIP() << "needs a build folder this user can write: the packages are made from it (" << KV_BUILD_DIR
                         << ")";
        const std::vector<std::string> debs = kvtest::FilesIn(p.dir + "/pkg", ".deb");
        for (const char* package : kPackages)
            for (const std::string& file : debs)
                if (file.rfind(std::string(package) + "_", 0) == 0) p.deb[package] = p.dir + "/pkg/" + file;
        ASSERT_EQ(3u, p.deb.size()) << "the packages in " << p.dir << "/pkg, made by the test debian_packages_made";
        ASSERT_EQ(3u, debs.size()) << ::testing::PrintToString(debs);
    }
    Packages p;
};

TEST_F(DebianPackage, GivenThePackages_ThenDebiansToolsPassThem) { CheckPackages(p); }

TEST_F(DebianPackage, GivenThePackages_ThenTheirProgramsAndLibrariesAreHardened) {
    // Sanitizer builds leave the hardening flags out.
    if (!KV_HARDENED_BUILD) GTEST_SKIP() << "a sanitizer build has no hardening flags";
    CheckHardening(p);
}

TEST_F(DebianPackage, GivenThePackages_ThenTheManualPagesTheDesktopEntryAndTheDesktopProgramAreComplete) {
    {
        SCOPED_TRACE("the manual pages");
        CheckManualPages(p);
    }
    {
        SCOPED_TRACE("the desktop entry and its icon");
        CheckDesktopEntry(p);
    }
    {
        SCOPED_TRACE("qnorvik");
        CheckDesktopProgram(p);
    }
}

TEST_F(DebianPackage, GivenTheServerPackage_ThenItsProgramRecordsInItsUnitsSandbox) { CheckServer(p); }

TEST_F(DebianPackage, GivenTheRelayPackage_ThenItsProgramServesInItsUnitsSandbox) { CheckRelay(p); }

// packaging/deb/check-nspawn.sh boots a copy of the Debian 12 root that
// scripts/install-deps prepares, with no network but its loopback, and takes
// an administrator's steps there under systemd: install, live video and
// recordings, the cloud link through the relay as the cloud guide's steps
// (run as root) make it, a configuration that root wrote anew, an unwritable
// archive and an unreadable CA, an archive's disk read-only at the start,
// the port taken, upgrade, remove and purge.
TEST_F(DebianPackage, GivenThePackagesOnABootedDebianSystem_ThenSystemdRunsThemThroughAnAdministratorsSteps) {
    if (::geteuid() != 0) GTEST_SKIP() << "booting a Debian system in a container needs root";
    if (kvtest::FindProgram("systemd-nspawn").empty())
        GTEST_SKIP() << "systemd-nspawn is not installed (systemd-container; scripts/install-deps)";
    if (!KV_HARDENED_BUILD)
        GTEST_SKIP() << "a sanitizer build's packages need its runtimes, which the booted root does not hold";
    std::string out;
    // Its own time limit, under the test's, so that its output is kept. On
    // two cores busy with another program and the rest of the suite it took
    // 610-640 s (200 s on an idle machine), before the start limit's
    // failing start (about 200 s) and the two servers on one account (300 s),
    // which wait more than they work.
    // KV_TWO_SERVERS_SECONDS lengthens the two servers on one account (120 s
    // in the suite); the time limit grows with it.
    int twoServers = 120;
    if (const char* seconds = std::getenv("KV_TWO_SERVERS_SECONDS")) twoServers = std::max(1, std::atoi(seconds));
    const int limit = 1200 + std::max(0, twoServers - 120);
    const int status = kvtest::Run({"/usr/bin/env", "KV_NSPAWN_TIMEOUT=" + std::to_string(limit),
                                    "KV_TWO_SERVERS_SECONDS=" + std::to_string(twoServers), "/bin/bash",
                                    std::string(KVTEST_SOURCE_DIR) + "/packaging/deb/check-nspawn.sh", p.dir + "/pkg"},
                                   &out);
    EXPECT_EQ(0, status) << out;
    // The figures of the two servers on one account, whatever the result.
    std::istringstream lines(out);
    bool taken = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("takes of account", 0) == 0) std::cout << line << "\n";
        if (line.rfind("the lines that say so", 0) == 0) {
            taken = true;
            continue;
        }
        taken = taken && line.find("took account") != std::string::npos;
        if (taken) std::cout << line << "\n";
    }
}

}  // namespace
