// koravel-relay: the far end of the cloud link. Camera servers log in with
// their accounts; SIGTERM or SIGINT stops it, SIGUSR1 writes its statistics
// into the stats folder, and a change of the accounts file (or SIGHUP) is
// read while it runs.
//
//   koravel-relay --listen HOST:PORT --accounts FILE [--cert PEM --key PEM]
//                 [--reverse-host HOST] [--reverse-ip IP] [--server-limit N]
//                 [--stats-dir DIR] [--max-connections N]
//                 [--placeholder-login NAME] [--placeholder-password TEXT]
//   koravel-relay passwd FILE UIN   (server password, then an optional
//                                    viewer secret, one line each on stdin)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <NetworkKernel/NetworkKernelSSL.h>
#include <boost/make_shared.hpp>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logger.h>
#include <orvlog/replace_sinks.h>

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxyAccountsSession.h"
#include "proxy_server/ProxyServer.h"
#include "utils/signals.h"

namespace {

const char kStatsFile[] = "relay-stats.txt";

int Fail(int status, const std::string& message) {
    std::cerr << "koravel-relay: " << message << std::endl;
    return status;
}

// The options: what the parser takes and what --help and the manual page
// (made from --help) list.
struct OptionInfo {
    const char* name;
    const char* arg;
    const char* description;
};
const OptionInfo kOptions[] = {
    {"listen", "HOST:PORT", "the address and port to serve (0.0.0.0:8443, [::]:8443); required"},
    {"accounts", "FILE", "the accounts file that 'koravel-relay passwd' writes; required"},
    {"cert", "PEM", "the certificate chain (TLS); it must name the host the servers connect to"},
    {"key", "PEM", "its private key; without --cert and --key only a loopback address is served"},
    {"reverse-host", "HOST", "the host name the servers' data connections go to"},
    {"reverse-ip", "IP", "the address they go to"},
    {"server-limit", "N", "at most N camera servers at once"},
    {"stats-dir", "DIR", "where SIGUSR1 writes relay-stats.txt; must be writable"},
    {"max-connections", "N", "connections at once, from 16 (default 1000)"},
    {"placeholder-login", "NAME", "the session login sent on each data connection a server holds ready"},
    {"placeholder-password", "TEXT", "its password"},
};

void Usage(std::ostream& os) {
    os << "Usage: koravel-relay --listen HOST:PORT --accounts FILE [OPTION]...\n"
          "       koravel-relay passwd FILE UIN\n"
          "The relay that Koravel servers keep their cloud link to, and that cloud viewers connect through.\n"
          "'passwd' reads the account's server password, then an optional viewer secret, one line each\n"
          "on standard input, and stores their salted hashes for account UIN in FILE.\n"
          "\n"
          "Options:\n";
    for (const OptionInfo& o : kOptions) {
        std::string left = std::string("      --") + o.name + " " + o.arg;
        left.append(left.size() < 36 ? 36 - left.size() : 1, ' ');
        os << left << o.description << "\n";
    }
    os << "  -h, --help                        display this help and exit\n"
          "\n"
          "SIGTERM or SIGINT stop the relay; SIGUSR1 writes its statistics into the stats folder;\n"
          "a change of the accounts file, or SIGHUP, is read while the relay runs.\n"
          "Exit status: 0 after a stop, 2 for a bad command line, 1 when it cannot start.\n";
}

int Usage() {
    Usage(std::cerr);
    return 2;
}

bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long v = std::stoll(text);
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

int RunPasswd(const std::string& file, const std::string& uinText) {
    long long uin = 0;
    if (!ProxyAccounts::ParseUin(uinText, &uin)) return Fail(2, "passwd: bad UIN \"" + uinText + "\"");
    std::string password, viewer;
    if (!std::getline(std::cin, password) || password.empty())
        return Fail(2, "passwd: no server password on standard input");
    std::getline(std::cin, viewer);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!viewer.empty() && viewer.back() == '\r') viewer.pop_back();
    ProxyAccounts accounts;
    std::string error;
    if (::access(file.c_str(), F_OK) == 0 && !accounts.Load(file, &error)) return Fail(1, "passwd: " + error);
    if (!accounts.Set(uin, password, viewer)) return Fail(1, "passwd: cannot hash the password");
    if (!accounts.Save(file, &error)) return Fail(1, "passwd: " + error);
    std::cerr << "koravel-relay: account " << uin << " set in " << file << std::endl;
    return 0;
}

// What the relay logs to the standard error: the debug lines too with
// KORAVEL_RELAY_DEBUG; otherwise warnings and errors, and while it serves the
// information lines of its parts (logins, connections), so that its start
// and its stop are one line each.
void LogLevel(bool serving) {
    orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::kStdErr));
    orvlog::FilterRules rules;
    const orvlog::Severity quiet = orvlog::Warning | orvlog::Error | orvlog::Fatal;
    rules.insert(orvlog::FilterRule(::getenv("KORAVEL_RELAY_DEBUG") ? orvlog::kAllButTrace
                                    : serving                      ? quiet | orvlog::Info
                                                                   : quiet));
    orvlog::ReplaceAllSinks({{rules, sink}});
}

// The file as stat sees it: a rename into place (as passwd writes) or a
// write in place both change it.
struct FileStamp {
    bool there = false;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    bool operator==(const FileStamp& o) const {
        return there == o.there && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp f;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return f;
    f.there = true;
    f.inode = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
    return f;
}

// Each account's line, by UIN.
std::map<std::string, std::string> AccountLines(const ProxyAccounts& accounts) {
    std::map<std::string, std::string> lines;
    std::istringstream in(accounts.ToText());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        lines[line.substr(0, line.find(' '))] = line;
    }
    return lines;
}

// Reads the accounts file again into the session; one line says what
// changed, or why the file was not taken (the accounts in use stay).
void ReloadAccounts(const std::string& path, CProxyAccountsSession& session,
                    std::map<std::string, std::string>* current, const char* why) {
    ProxyAccounts accounts;
    std::string error;
    if (!accounts.Load(path, &error)) {
        std::cerr << "koravel-relay: " << why << ": the accounts stay as they were: " << error << std::endl;
        return;
    }
    std::map<std::string, std::string> next = AccountLines(accounts);
    std::string added, removed, changed;
    const auto add = [](std::string& list, const std::string& uin) { list += (list.empty() ? "" : ", ") + uin; };
    for (const auto& a : next) {
        const auto was = current->find(a.first);
        if (was == current->end())
            add(added, a.first);
        else if (was->second != a.second)
            add(changed, a.first);
    }
    for (const auto& a : *current)
        if (!next.count(a.first)) add(removed, a.first);
    session.SetAccounts(std::move(accounts));
    std::cerr << "koravel-relay: " << why << ": " << path << " read again, " << next.size() << " account(s)";
    if (!added.empty()) std::cerr << "; added: " << added;
    if (!removed.empty()) std::cerr << "; removed: " << removed;
    if (!changed.empty()) std::cerr << "; changed: " << changed;
    if (added.empty() && removed.empty() && changed.empty()) std::cerr << "; no account changed";
    std::cerr << std::endl;
    *current = std::move(next);
}

// Every connection is a descriptor, and a relay serves thousands: the soft
// limit (1024 for an ordinary user's login) goes up to the hard one. Says so
// when even that is fewer than `connections` need.
void RaiseOpenFileLimit(long long connections) {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < rl.rlim_max) {
        struct rlimit raised = rl;
        raised.rlim_cur = rl.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    // Beside the connections: the log, the accounts file, the kernel's own.
    const rlim_t needed = static_cast<rlim_t>(connections) + 64;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < needed)
        std::cerr << "koravel-relay: open files: up to " << rl.rlim_cur << " (hard limit "
                  << (rl.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(rl.rlim_max))
                  << "), fewer than --max-connections " << connections
                  << " needs: raise the hard limit (ulimit -Hn, LimitNOFILE=)" << std::endl;
}

struct StopWait : CCallbackStopComplete {
    void OnCallbackStopComplete(unsigned int) override { done.set_value(); }
    std::promise<void> done;
};

int RunRelay(std::map<std::string, std::string> o) {
    const std::string listen = o["listen"];
    const size_t colon = listen.rfind(':');
    long long port = 0;
    if (listen.empty() || colon == std::string::npos || colon == 0 ||
        !ParseNumber(listen.substr(colon + 1), 1, 65535, &port))
        return Fail(2, "--listen: expected HOST:PORT, got \"" + listen + "\"");
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (o["accounts"].empty()) return Fail(2, "--accounts FILE is required");
    if (o["cert"].empty() != o["key"].empty()) return Fail(2, "--cert and --key go together");
    long long serverLimit = 0, maxConnections = 1000;
    if (!o["server-limit"].empty() && !ParseNumber(o["server-limit"], 0, 1000000, &serverLimit))
        return Fail(2, "--server-limit: expected a number");
    if (!o["max-connections"].empty() && !ParseNumber(o["max-connections"], 16, 1000000, &maxConnections))
        return Fail(2, "--max-connections: expected a number from 16");
    if (!o["stats-dir"].empty() && ::access(o["stats-dir"].c_str(), W_OK) != 0)
        return Fail(1, "--stats-dir " + o["stats-dir"] + ": " + std::strerror(errno));
    RaiseOpenFileLimit(maxConnections);

    ProxyAccounts accounts;
    std::string error;
    const std::string accountsFile = o["accounts"];
    FileStamp stamp = StampOf(accountsFile);
    if (!accounts.Load(accountsFile, &error)) return Fail(1, error);
    std::map<std::string, std::string> accountLines = AccountLines(accounts);
    if (accounts.Empty()) std::cerr << "koravel-relay: " << o["accounts"] << " holds no account" << std::endl;

    CNetworkKernelSSL kernel;
    if (!o["cert"].empty() && !kernel.SetServerCertificate(o["cert"], o["key"], &error)) return Fail(1, error);
    if (!kernel.Create(static_cast<unsigned>(maxConnections), 16, 1) || !kernel.Start())
        return Fail(1, "the network kernel does not start");
    int status = 0;
    {
        CProxyAccountsSession session(std::move(accounts));
        CProxyServer relay;
        relay.SetRequestReverseConnectionAddress(o["reverse-host"].c_str(), o["reverse-ip"].c_str());
        relay.SetStatsFolder(o["stats-dir"]);
        // The session login the relay sends on each pooled data connection.
        ProxyRelayOptions options;
        if (o.count("placeholder-login")) options.placeholderLogin = o["placeholder-login"];
        if (o.count("placeholder-password")) options.placeholderPassword = o["placeholder-password"];
        relay.SetOptions(options);
        if (!relay.Start(static_cast<unsigned>(maxConnections), host.c_str(), static_cast<int>(port), &kernel,
                         &session)) {
            status = Fail(1, "cannot serve " + listen + " (see the log above)");
        } else {
            if (serverLimit > 0) relay.SetConnectionLimit(static_cast<int>(serverLimit));
            std::cerr << "koravel-relay: listening on " << listen << (relay.UsesTls() ? " (TLS)" : " (plain)")
                      << std::endl;
            LogLevel(true);
            sigset_t set;
            sigemptyset(&set);
            for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) sigaddset(&set, s);
            // The file is looked at every second; a change is read once
            // (a write in parts may show twice, each read said).
            const struct timespec second = {1, 0};
            for (;;) {
                const int sig = sigtimedwait(&set, nullptr, &second);
                if (sig < 0) {
                    const FileStamp now = StampOf(accountsFile);
                    if (now == stamp) continue;
                    stamp = now;
                    if (!now.there) {
                        std::cerr << "koravel-relay: " << accountsFile
                                  << " is gone: the accounts stay as they were" << std::endl;
                        continue;
                    }
                    ReloadAccounts(accountsFile, session, &accountLines, "the accounts file changed");
                    continue;
                }
                if (sig == SIGHUP) {
                    stamp = StampOf(accountsFile);
                    ReloadAccounts(accountsFile, session, &accountLines, "SIGHUP");
                    continue;
                }
                if (sig != SIGUSR1) break;
                if (o["stats-dir"].empty())
                    std::cerr << "koravel-relay: SIGUSR1: no --stats-dir, no statistics written" << std::endl;
                else
                    relay.PrintStats(kStatsFile);
            }
            LogLevel(false);
            // The session answers what it still holds while the relay's
            // connections are there to take the answers.
            session.Stop();
            StopWait w;
            auto stopped = w.done.get_future();
            relay.Stop(&w, 0);
            stopped.wait();
        }
    }
    kernel.Stop();
    kernel.Destroy();
    if (!status) std::cerr << "koravel-relay: stopped" << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    utils::BlockSignals();
    orvlog::LogForbiddenGuard logGuard;
    LogLevel(false);
    if (argc >= 2 && std::string(argv[1]) == "passwd") {
        if (argc != 4) return Usage();
        return RunPasswd(argv[2], argv[3]);
    }
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return Usage(std::cout), 0;
        bool ok = false;
        for (const OptionInfo& k : kOptions)
            if (a == std::string("--") + k.name && i + 1 < argc) {
                options[k.name] = argv[++i];
                ok = true;
            }
        if (!ok) return Fail(2, "unknown or incomplete option \"" + a + "\" (try --help)");
    }
    return RunRelay(options);
}
