// koravel-server: the headless server runner.
//
// Exit status: 0 after a clean stop (SIGTERM, SIGINT, SIGQUIT), 2 for a
// command line that fits no usage, 78 for a configuration that cannot run (a
// missing, malformed or wrongly protected file, a local listener that cannot
// be opened), 77 for a file or folder it may not read or write, 1 when the
// server cannot start otherwise. The service unit restarts it after 1 only:
// the others need the administrator.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <boost/make_shared.hpp>
#include <gcrypt.h>
#include <json/value.h>
#include <orvlog/appender.h>
#include <orvlog/logger.h>
#include <cc_archive/folder_cause.h>
#include <local_arc/async_sqlite.h>
#include <video_archive/rec_store_settings.h>

#include "utils/getoptxx/option.h"
#include "utils/json_persistent_storage.h"
#include "utils/signals.h"
#include "utils/system.h"
#include "CamCore/settings.h"
#include "velmora/application.h"
#include "velmora/config_keys.h"
#include "velmora/config_loader.h"
#include "velmora/error.h"
#include "velmora/instance_ctl.h"
#include "velmora/local_view.h"
#include "velmora/logging_config.h"
#include "velmora/paths.h"
#include "velmora/process_setup.h"

namespace {

const char* g_program = "koravel-server";

// FFmpeg's sftp input brings libssh, whose constructor sets up gcrypt's
// locked memory; where no memory may be locked (a service manager's memory
// lock limit of 0) gcrypt wrote "Warning: using insecure memory!" at every
// start. The server keeps nothing in that memory (it never opens sftp).
// An executable's preinit functions run before every library's
// constructor, so the warning is off before libssh asks.
void QuietGcryptSecureMemory(int, char**, char**) { gcry_control(GCRYCTL_DISABLE_SECMEM_WARN); }
__attribute__((section(".preinit_array"), used)) void (*const kQuietGcrypt)(int, char**, char**) =
    &QuietGcryptSecureMemory;

// The exit statuses of sysexits.h (EX_CONFIG, EX_NOPERM).
const int kExitConfig = 78;
const int kExitPermission = 77;

// Under a systemd unit (its journal on the standard output, or the unit's
// invocation) the output is a journal that others read.
bool UnderService() {
    const char* journal = std::getenv("JOURNAL_STREAM");
    const char* invocation = std::getenv("INVOCATION_ID");
    return (journal && *journal) || (invocation && *invocation);
}

// A line of the program on standard error, written as the log's lines are
// (in one piece): under the unit both outputs are the journal's one stream.
void SayOnStandardError(const std::string& text) {
    orvlog::WriteToConsole(orvlog::ConsoleAppender::kStdErr, std::string(g_program) + ": " + text + "\n");
}

// Why an attach that ended with status (its result code) failed.
std::string AttachFailure(int status) {
    std::string why;
    switch (status) {
    case 1: why = "the cloud gave this server no account (check the e-mail address, token or serial number)"; break;
    case 2: why = "the cloud refused to attach this server (a server of that name is in the account, or the token was used)"; break;
    case 3: why = "the cloud could not be reached (check the address, --http-proxy and the network)"; break;
    case 4: why = "the cloud failed to answer; try again later"; break;
    case 6: why = "it could not be made (the configuration file cannot be read or written, or the cloud's address is not https)"; break;
    default: why = "the cloud refused the request"; break;
    }
    return "attach failed with status " + std::to_string(status) + ": " + why;
}

int Fail(int status, const std::string& text) {
    SayOnStandardError(text);
    return status;
}

const int kDefaultCameraId = 1;
// The cameras whose addresses a start prints.
const size_t kCamerasPrinted = 4;
const int kDefaultArchiveId = 0;

// The configuration a first start writes: only what this build can run.
Json::Value DefaultConfiguration() {
    Json::Value config(Json::objectValue);
    config["logs"] = velmora::DefaultLogsSection();
#ifdef KV_HAVE_HTTP_SERVER
    velmora::TurnOnFirstStartLocalView(&config);
#else
    config["localView"]["useLocalView"] = false;
#endif
    const std::string archiveInstance = velmora::RandomToken();
    // The archive in the work directory. Short fragments: a record is
    // listed once its fragment closes, and a new user looks within seconds.
    Json::Value archive(Json::objectValue);
    archive["id"] = kDefaultArchiveId;
    archive["instanceId"] = archiveInstance;  // how channel commands name it
    archive["name"] = "Local archive";
    archive["path"] = velmora::GetFileInWorkDirectory("archive");
    archive["useArchive"] = true;
    archive["maxFragmentDuration"] = 10;
    config["archive"] = archive;
    // One camera played by the built-in animation source, recorded all the
    // time, so that a first start has live and recorded video to show.
    Json::Value camera(Json::objectValue);
    camera["id"] = kDefaultCameraId;
    camera["name"] = "Demo camera";
    camera["urlHigh"] = "animation://";
    camera["usePtz"] = false;
    camera["useSound"] = false;
    camera["archiveId"] = kDefaultArchiveId;
    camera["archiveInstanceId"] = archiveInstance;
    camera["recordType"] = "continuous";
    config["cameras"][0] = camera;
    return config;
}

// Writes the default configuration (0600, through a temporary file).
bool WriteDefaultConfiguration(const std::string& path, std::string* error) {
    utils::JsonPersistentStorage storage;
    utils::JsonPersistentStorage::Lock lock(&storage);
    lock.SetPathToStorageFile(path, ".tmp");
    lock.GetRoot() = DefaultConfiguration();
    if (!lock.Sync()) {
        *error = "cannot write the default configuration `" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// "0640": a file's permission bits as chmod takes them.
std::string ModeText(const struct stat& st) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 0777));
    return mode;
}

// A configuration file of another user (one written anew as root, say) must
// become the server's own: at 0600 only its owner (and root) may read it.
// The words and the command that say so, empty when the owner is right.
std::string OwnerNeeded(const std::string& path, const struct stat& st) {
    if (st.st_uid == ::geteuid()) return std::string();
    const std::string me = utils::UserName(::geteuid());
    return "it is owned by " + utils::UserName(st.st_uid) + ", and the server runs as " + me +
           ", which must own it (chown " + me + ":" + utils::GroupName(::getegid()) + " '" + path + "')";
}

// Why a configuration file that exists cannot be read, and the command that
// mends it.
std::string UnreadableBecause(const std::string& path, const struct stat& st) {
    const std::string owner = OwnerNeeded(path, st);
    if (!owner.empty()) return owner;
    return "its mode is " + ModeText(st) + ", and its owner " + utils::UserName(st.st_uid) +
           " must be able to read it (chmod 600 '" + path + "')";
}

// Tells apart a missing, unreadable, wrongly protected or malformed file;
// the document in *root.
// *status is the exit status the fault calls for.
bool CheckConfiguration(const std::string& path, Json::Value* root, std::string* error, int* status) {
    *status = kExitConfig;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == EACCES) *status = kExitPermission;
        *error = "cannot open configuration file `" + path + "': " + std::strerror(errno);
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        *status = kExitPermission;
        *error = "permission denied reading configuration file `" + path + "': " + UnreadableBecause(path, st);
        return false;
    }
    if ((st.st_mode & 0777) != 0600) {
        *error = "configuration file `" + path + "' has mode " + ModeText(st) +
                 "; it holds passwords and must be 0600 (chmod 600 '" + path + "')";
        // (Root reads a file of anybody's.)
        const std::string owner = ::geteuid() != 0 ? OwnerNeeded(path, st) : std::string();
        if (!owner.empty()) *error += "; " + owner;
        return false;
    }
    try {
        velmora::LoadSettingsFromFile(path, root);
    } catch (const std::exception& e) {
        *error = e.what();
        if (error->find(path) == std::string::npos) *error += " (in `" + path + "')";
        return false;
    }
    return true;
}

// True when a new file can be made in dir; the reason in *error otherwise. A
// read-only disk or folder would lose every recording and log line.
bool CheckWritableFolder(const std::string& dir, const std::string& what, std::string* error, int* code = nullptr) {
    std::string probe = dir + "/.write-check-XXXXXX";
    const int fd = ::mkostemp(&probe[0], O_CLOEXEC);
    if (fd < 0) {
        if (code) *code = errno;
        *error = "cannot write in the " + what + " `" + dir + "': " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, "x", 1) == 1;
    const int saved = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!written) {
        if (code) *code = saved;
        *error = "cannot write in the " + what + " `" + dir + "': " + std::strerror(saved);
        return false;
    }
    return true;
}

// True for an address of the loopback network (127.0.0.0/8, ::1).
bool IsLoopback(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
    return a->sa_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

// The local HTTP server can listen as configured: its address is free, and
// one beyond loopback has a token. Checked before the core starts, so that
// a port taken by another program is named at once and ends the start as a
// configuration to mend. The section is read as the settings loader reads
// it (a section without useLocalView runs the server).
bool CheckListenAddress(const std::string& configPath, std::string* error) {
    Json::Value root;
    velmora::LoadSettingsFromFile(configPath, &root);
    velmora::Settings::LocalView lv;
    try {
        velmora::ExtractLocalViewSettings(
            root.isObject() && root.isMember("localView") ? root["localView"] : Json::Value::nullSingleton(), &lv);
    } catch (const std::exception&) {
        return true;  // values of the wrong type are the settings loader's to name
    }
    if (!lv.useLocalView) return true;
    const int port = lv.streamerPort > 0 ? lv.streamerPort : CamCore::Settings().streamerPort;
    const bool tokenSet = !lv.passwordHash.empty() || !lv.password.empty();
    // Without an address the server listens on loopback, or everywhere with a token.
    const std::string address = lv.address.empty() && !tokenSet ? std::string("127.0.0.1") : lv.address;
    const std::string section = " (localView in `" + configPath + "')";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return true;  // the server says what is wrong with the address itself
    const std::string where = (address.empty() ? std::string("*") : address) + ":" + std::to_string(port);
    bool free = true;
    for (addrinfo* a = found; a && free; a = a->ai_next) {
        if (!address.empty() && !tokenSet && !IsLoopback(a->ai_addr)) {
            *error = "refusing to listen on " + address + " without an access token" + section +
                     "; set localView.passwordHash or listen on 127.0.0.1";
            free = false;
            break;
        }
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
            *error = "cannot listen on " + where + section + ": " + std::strerror(errno) +
                     "; stop what holds the port or set localView.streamerPort";
            free = false;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return free;
}

// "256 MiB", "2 GiB", "1.5 GiB": a size given in MiB, as a user reads it.
std::string SizeText(int64_t mib) {
    if (mib < 1024) return std::to_string(mib) + " MiB";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(mib) / 1024);
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out + " GiB";
}

// What every start prints: where the server runs, the addresses to open and
// how much of the disk the archives may fill. The first start on a terminal
// prints the token it made in the addresses; later starts, and every start
// under a service unit, print where it is kept rather than the secret, since
// the output is then a journal others read. An archive it cannot write is
// named on the standard error.
void PrintStartLines(const velmora::Settings& settings, bool firstStart, const std::string& configPath) {
    const bool showToken = firstStart && !UnderService();
    // Written at once: whoever waits for the first line (a script, a test)
    // reads the addresses with it.
    std::ostringstream out;
    out << "Koravel server is running; work directory " << velmora::GetWorkDirectory() << ", configuration "
        << configPath << '\n';
    if (firstStart) out << "A default configuration was written to " << configPath << "." << '\n';
    const velmora::Settings::LocalView& lv = settings.localView;
    if (lv.useLocalView) {
        // The HTTP server speaks TLS when it has both files.
        const std::string base = velmora::LocalViewBaseUrl(lv.address, lv.streamerPort,
                                                           !lv.sslCertFile.empty() && !lv.sslKeyFile.empty());
        // A password alone gives the token too (its MD5): never the secret
        // itself in the output, but where it comes from.
        const bool fromPassword = lv.passwordHash.empty() && !lv.password.empty();
        const std::string token =
            fromPassword || (!showToken && !lv.passwordHash.empty()) ? "<token>" : lv.passwordHash;
        if (fromPassword)
            out << "The token (<token> below) is the MD5 of localView.password in " << configPath
                << ", in 32 lowercase hex digits (printf %s \"$password\" | md5sum)." << '\n';
        else if (!showToken && !lv.passwordHash.empty())
            out << "The token (<token> below) is localView.passwordHash in " << configPath << "." << '\n';
        out << "Liveness check (answers null while the server runs): " << base << "/status?authToken=" << token
            << '\n';
        out << "Server information: " << base << "/cc_info?authToken=" << token << '\n';
        // A few cameras' addresses show the way; a hundred cameras would
        // write three hundred lines into the journal at every start.
        size_t shown = 0, more = 0;
        for (const velmora::Settings::Camera& c : settings.cameras) {
            if (!c.useCamera || !c.id.IsValid()) continue;
            if (shown == kCamerasPrinted) {
                ++more;
                continue;
            }
            ++shown;
            const std::string camera = "camera=" + std::to_string(c.id.AsInt());
            out << "Live video of \"" << c.name << "\" (FLV): " << base << "/flv/live?" << camera
                << "&authToken=" << token << '\n';
            out << "Preview of \"" << c.name << "\" (JPEG): " << base << "/preview/live?" << camera
                << "&authToken=" << token << '\n';
            // The whole archive of the camera: from 1970 to 2100.
            const auto archive = settings.archives.find(c.archiveId);
            if (archive != settings.archives.end() && archive->second.useArchive)
                out << "Recordings of \"" << c.name << "\" (JSON): " << base << "/archive/list?" << camera
                    << "&startTime=0&endTime=4102444800&authToken=" << token << '\n';
        }
        if (more > 0)
            out << "And " << more << " more camera" << (more == 1 ? "" : "s")
                << ": the same addresses with their camera=<id>; " << base << "/streams/info?authToken=" << token
                << " lists them\n";
    }
    // Without a size limit an archive grows until the disk is nearly full:
    // say so at every start, with the setting that caps it.
    for (const auto& entry : settings.archives) {
        const velmora::Settings::Archive& a = entry.second;
        if (!a.useArchive || a.path.empty() || a.path.find("://") != std::string::npos) continue;
        std::string error;
        int code = 0;
        if (!CheckWritableFolder(a.path, "archive folder", &error, &code)) {
            // A folder that could not be made: the cause is what refused it
            // (a read-only mount), and that it is missing is said too (a
            // disk not mounted yet leaves its folder missing in the file
            // system beneath).
            const int cause = code == ENOENT ? cc_archive::FolderError(a.path) : 0;
            if (cause != 0 && cause != ENOENT) {
                code = cause;
                error = "cannot write in the archive folder `" + a.path + "': " + std::strerror(cause) +
                        ": the folder is missing (" + std::strerror(ENOENT) + ") and cannot be made there";
            }
            // What mends it, as the archive's own log line says it: under the
            // unit from the unit's own ReadWritePaths= lines.
            const std::string mend = cc_archive::FolderMend(a.path);
            SayOnStandardError("archive \"" + a.name + "\": " + error + (mend.empty() ? "" : "; " + mend) +
                               "; its cameras record nothing until it can be written, tried again every 30 s");
            continue;
        }
        if (a.sizeLimit > 0 || a.criticalAvailDiskSpace < 0) continue;
        // The floor the archive keeps, scaled as it scales it on a disk it
        // does not fit.
        int64_t disk = 0, available = -1;
        if (!utils::GetDiskSpaceInfo(a.path, &disk, &available, nullptr)) disk = 0;
        // The room the archive can make: what is free and what it holds.
        const int64_t room = available < 0 ? 0 : available + async_sqlite::RecordedBytes(a.path);
        bool scaled = false;
        const int64_t floor = FreeSpaceFloorBytes(a.criticalAvailDiskSpace, disk, room, &scaled);
        out << "Archive \"" << a.name << "\" (" << a.path << ") records until " << SizeText(floor / 1048576)
            << " of the disk are left";
        if (scaled && disk > 0 && a.criticalAvailDiskSpace * 1048576LL > disk)
            out << " (criticalAvailDiskSpace " << SizeText(a.criticalAvailDiskSpace) << " is more than its "
                << SizeText(disk / 1048576) << " disk)";
        else if (scaled)
            out << " (criticalAvailDiskSpace " << SizeText(a.criticalAvailDiskSpace) << " is more than the "
                << SizeText(room / 1048576) << " its disk has free or in the archive's records)";
        out << "; set archive.sizeLimit (MiB) to cap it\n";
    }
    // In one piece: a line another thread logs meanwhile comes before or
    // after the block, never inside it.
    orvlog::WriteToConsole(orvlog::ConsoleAppender::kStdOut, out.str());
}

int RunServer(velmora::ParsedSettings&& parsed) {
    velmora::InstanceCtl lock("KoravelServer");
    if (lock.Status() == velmora::InstanceCtl::kHeldByOther)
        return Fail(1, "another instance is already running (lock file `" + velmora::InstanceCtl::LockFilePath() + "')");
    if (lock.Status() != velmora::InstanceCtl::kHeld)
        return Fail(1, "cannot take the lock file `" + velmora::InstanceCtl::LockFilePath() + "': " +
                           std::strerror(errno));
    const auto memoryRelease = velmora::StartFreeMemoryRelease();
    bool firstStart = false;
    if (parsed.configPath == velmora::DefaultPathToConfig() && ::access(parsed.configPath.c_str(), F_OK) != 0) {
        std::string error;
        if (!WriteDefaultConfiguration(parsed.configPath, &error)) return Fail(kExitPermission, error);
        firstStart = true;
    }
    {
        std::string error;
        if (!CheckWritableFolder(velmora::GetWorkDirectory(), "work directory", &error))
            return Fail(kExitPermission, error);
        Json::Value root;
        int status = 1;
        if (!parsed.configPath.empty() && !CheckConfiguration(parsed.configPath, &root, &error, &status))
            return Fail(status, error);
        if (!parsed.configPath.empty() && !CheckListenAddress(parsed.configPath, &error))
            return Fail(kExitConfig, error);
        // Named, not refused: a file written by a newer program still runs.
        for (const std::string& finding : velmora::CheckConfigKeys(root))
            SayOnStandardError("`" + parsed.configPath + "': " + finding);
    }
    const std::string configPath = parsed.configPath;
    velmora::Application::onServerStarted = [firstStart, configPath](velmora::Application& app) {
        PrintStartLines(app.GetSettings(), firstStart, configPath);
    };
    return velmora::Application::RunCamCore(std::move(parsed));
}

}  // namespace

int main(int argc, char** argv) {
    velmora::TuneMemoryAllocator();
    // Before anything can start a thread: every thread inherits the mask and
    // the stop signals reach only the main thread's wait.
    utils::BlockSignals();
    orvlog::LogForbiddenGuard logGuard;
    if (argc > 0 && argv[0]) g_program = argv[0];
    // The modes that only print, and a command line that does not parse, end
    // before the work directory is made or entered.
    try {
        if (const auto informational = velmora::Application::ParseInformationalCommandLine(argc, argv))
            return velmora::Application::RunInformationalMode(*informational);
    } catch (const utils::getoptxx::OptionParserError& e) {
        return Fail(2, utils::getoptxx::DescribeOptionParserError(e) + " (try --help)");
    }
    std::string error;
    if (!velmora::SetupWorkDirectory(&error))
        return Fail(errno == EACCES || errno == EPERM || errno == EROFS ? kExitPermission : kExitConfig, error);
    // Under the unit the log's errors go to the journal too: a part that
    // does not start is named where the administrator looks.
    if (UnderService()) velmora::KeepErrorsOnStandardError();
    velmora::ConfigureCaBundleLocation();

    boost::optional<velmora::ParsedSettings> parsed;
    try {
        parsed = velmora::Application::ParseCommandLine(argc, argv);
    } catch (const utils::getoptxx::OptionParserError& e) {
        return Fail(2, utils::getoptxx::DescribeOptionParserError(e) + " (try --help)");
    } catch (const std::exception& e) {
        // A configuration (or a file the options name) that does not read.
        return Fail(kExitConfig, e.what());
    }
    if (!parsed) return 2;
    try {
        switch (parsed->mode) {
        case velmora::ParsedSettings::kHelp:
        case velmora::ParsedSettings::kVersion:
        case velmora::ParsedSettings::kVersionExt: return velmora::Application::RunInformationalMode(*parsed);
        case velmora::ParsedSettings::kPostInstall: return velmora::Application::RunPostInstallAction();
        case velmora::ParsedSettings::kPersonalize: {
            // The attach's own log has no output in this mode: its end says why.
            const int status = velmora::Application::RunPersonalization(std::move(*parsed));
            if (status != 0) SayOnStandardError(AttachFailure(status));
            return status;
        }
        case velmora::ParsedSettings::kRestoreConfig:
            return velmora::Application::RunCloudConfigRestoration(std::move(*parsed));
        case velmora::ParsedSettings::kRestoreConfigInteractive:
            return velmora::Application::RunCloudConfigRestorationInteractive(std::move(*parsed));
        case velmora::ParsedSettings::kRecord: return velmora::Application::RunRecording(std::move(*parsed));
        case velmora::ParsedSettings::kHwAccelTest: return velmora::Application::RunHWAccelTest(std::move(*parsed));
        case velmora::ParsedSettings::kRecoveryArchiveDb:
            return velmora::Application::RunRecoveryArchiveDb(std::move(*parsed));
        case velmora::ParsedSettings::kRunServer: return RunServer(std::move(*parsed));
        default: return Fail(2, "unknown run mode");
        }
    } catch (const velmora::ConfigurationError& e) {
        return Fail(kExitConfig, e.what());
    } catch (const std::exception& e) {
        return Fail(1, e.what());
    }
}
