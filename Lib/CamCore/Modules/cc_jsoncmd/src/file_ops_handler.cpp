#include "cc_jsoncmd/file_ops_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/cloud_processor.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/file_ops.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_utils.h"
#include "utils/system.h"

#define FS_LOG(sev) ORV_LOG(ccdll_jsoncmd, ::orvlog::sev)

namespace cc_jsoncmd {

namespace {

const char* const kJsonCmdRequestCtx = "orv.fileops.ctx";
const char* const kJsonCmdSbs = "device.fs.*";
const char* const kCloudRespType = "orv.conn.send.jsoncmd";
const int kMaxRemoveDepth = 512;

// A failed command: its status and the reason for the reply.
struct Failure {
    int status;
    std::string reason;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

Failure FromErrno(int err, const std::string& what) {
    int status = 404;
    std::string reason = what + ": " + std::strerror(err);
    if (err == EACCES || err == EPERM) status = 403;
    if (err == ELOOP) {
        status = 403;
        reason = what + ": symbolic links are not followed";
    }
    if (err == EXDEV) {
        status = 403;
        reason = what + ": the path leaves its root folder";
    }
    return {status, reason};
}

char TypeLetter(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 'f';
    if (S_ISDIR(st.st_mode)) return 'd';
    return 'u';
}

// A path beneath one root: the root's descriptor and the path relative to it.
struct Resolved {
    Fd root;
    std::string rel;  // "." for the root itself
};

}  // namespace

class FileOpsHandler::Private {
public:
    using Op = std::function<int(const Json::Value&, Json::Value&)>;

    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const std::vector<std::string>& rootList);

    utils::mbus::HandlerResult Handle(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void DoHandle(boost::string_view respType, const Json::Value& cmd);

    int HandleLs(const Json::Value& args, Json::Value& out);
    int HandleStat(const Json::Value& args, Json::Value& out);
    int HandleSpaceInfo(const Json::Value& args, Json::Value& out);
    int HandleMkdir(const Json::Value& args, Json::Value& out);
    int HandleMove(const Json::Value& args, Json::Value& out);
    int HandleRm(const Json::Value& args, Json::Value& out);

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::unordered_map<std::string, Op> commands;
    std::vector<std::string> roots;
    utils::mbus::SbsId subscription;

private:
    // Reads, checks and resolves a path argument; throws Failure.
    Resolved Resolve(const Json::Value& args, const char* key) const;
    Fd Open(const Resolved& r, int flags) const;
    // The parent folder's descriptor and the last component; the root itself has none.
    std::pair<Fd, std::string> OpenParent(const Json::Value& args, const char* key) const;
};

namespace {

std::string Normalize(std::string p) {
    p = utils::NormalizePathSeparators(p);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

FileOpsHandler::Private::Private(const boost::shared_ptr<utils::mbus::MsgBus>& b,
                                 const std::vector<std::string>& rootList)
    : bus(b) {
    using namespace std::placeholders;
    commands["device.fs.ls"] = std::bind(&Private::HandleLs, this, _1, _2);
    commands["device.fs.stat"] = std::bind(&Private::HandleStat, this, _1, _2);
    commands["device.fs.space_info"] = std::bind(&Private::HandleSpaceInfo, this, _1, _2);
    commands["device.fs.mkdir"] = std::bind(&Private::HandleMkdir, this, _1, _2);
    commands["device.fs.mv"] = std::bind(&Private::HandleMove, this, _1, _2);
    commands["device.fs.rm"] = std::bind(&Private::HandleRm, this, _1, _2);
    for (const std::string& r : rootList)
        if (!r.empty() && r[0] == '/') roots.push_back(Normalize(r));
    bus->CreateContext(kJsonCmdRequestCtx, 200ul, utils::mbus::GroupParams::kRefuse);
    subscription = bus->Subscribe(utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdSbs),
                                                         kJsonCmdRequestCtx,
                                                         std::bind(&Private::Handle, this, _1), 0),
                                  true);
    if (!subscription.IsValid()) throw std::runtime_error(std::string("failed to subscribe to cmd: ") + kJsonCmdSbs);
}

utils::mbus::HandlerResult FileOpsHandler::Private::Handle(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    DoHandle(msg->GetResponseType(), msg->GetJsonDataCopy());
    return utils::mbus::kKeepSubscription;
}

void FileOpsHandler::Private::DoHandle(boost::string_view respType, const Json::Value& cmd) {
    Json::Value reply;
    JsonCmdRef out(reply);
    int status = 400;
    std::string reason;
    std::string name;
    if (!cmd.isObject()) {
        reason = "the command is not a JSON object";
    } else {
        JsonCmdConstRef in(cmd);
        const Json::Value& c = cmd[kCmd];
        const Json::Value& u = cmd[kUid];
        name = c.isString() ? c.asString() : std::string();
        out.SetCmd(name + ".reply").SetUid(u.isString() ? u.asString() : std::string());
        auto it = commands.find(name);
        if (it == commands.end()) {
            status = 404;
            reason = "unknown command: " + name;
        } else if (respType != kCloudRespType) {
            status = 403;
            reason = "file commands are accepted only from the cloud link";
        } else if (!in.GetConstArgs().isObject()) {
            reason = "\"args\" must be an object";
        } else {
            try {
                status = it->second(in.GetConstArgs(), out.GetArgs());
            } catch (const Failure& f) {
                status = f.status;
                reason = f.reason;
            } catch (const std::exception& e) {
                status = 400;
                reason = e.what();
            }
        }
    }
    out.SetArgsStatus(status);
    if (status != 200) {
        out.SetArgsReason(reason);
        FS_LOG(Warning) << "DoHandle: " << (name.empty() ? std::string("(no name)") : name) << " refused with "
                        << status << ": " << reason;
    }
    if (!respType.empty()) bus->Post(respType, std::move(reply), utils::mbus::MsgParams());
}

namespace {

Resolved ResolveBeneath(const std::vector<std::string>& roots, const Json::Value& args, const char* key) {
    const Json::Value& v = args[key];
    if (!v.isNull() && !v.isString()) throw Failure{400, std::string("\"") + key + "\" must be a string"};
    std::string raw = v.asString();
    if (raw.empty()) throw Failure{400, std::string("\"") + key + "\" is empty"};
    if (raw.find('\0') != std::string::npos) throw Failure{400, std::string("\"") + key + "\" holds a NUL character"};
    if (raw[0] != '/') raw = utils::GetCurrentDir() + "/" + raw;
    std::string path = Normalize(raw);
    std::vector<std::string> parts;
    utils::SplitString(path, "/", false, &parts);
    for (const std::string& p : parts)
        if (p == "..") throw Failure{400, std::string("\"") + key + "\" must not contain \"..\""};
    for (const std::string& root : roots) {
        if (path != root && path.compare(0, root.size() + 1, root + "/") != 0 && root != "/") continue;
        Resolved r{Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), "."};
        if (r.root.get() < 0) throw FromErrno(errno, "open root folder");
        if (path != root) r.rel = path.substr(root == "/" ? 1 : root.size() + 1);
        return r;
    }
    throw Failure{403, std::string("\"") + key + "\" is outside the archive folders"};
}

Fd OpenResolved(const Resolved& r, int flags) {
    struct open_how how;
    std::memset(&how, 0, sizeof(how));
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, r.root.get(), r.rel.c_str(), &how, sizeof(how));
    if (fd < 0) throw FromErrno(errno, "open");
    return Fd(static_cast<int>(fd));
}

}  // namespace

Resolved FileOpsHandler::Private::Resolve(const Json::Value& args, const char* key) const {
    return ResolveBeneath(roots, args, key);
}

Fd FileOpsHandler::Private::Open(const Resolved& r, int flags) const { return OpenResolved(r, flags); }

int OpenFileBeneathRoots(const std::vector<std::string>& roots, const std::string& path, int* status,
                         std::string* reason) {
    try {
        std::vector<std::string> normalized;
        for (const std::string& r : roots)
            if (!r.empty() && r[0] == '/') normalized.push_back(Normalize(r));
        Json::Value args(Json::objectValue);
        args["path"] = path;
        Fd fd = OpenResolved(ResolveBeneath(normalized, args, "path"), O_RDONLY);
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) throw FromErrno(errno, "stat");
        if (!S_ISREG(st.st_mode)) throw Failure{403, "\"path\" is not a regular file"};
        return fd.release();
    } catch (const Failure& f) {
        if (status) *status = f.status;
        if (reason) *reason = f.reason;
        return -1;
    }
}

std::pair<Fd, std::string> FileOpsHandler::Private::OpenParent(const Json::Value& args, const char* key) const {
    Resolved r = Resolve(args, key);
    if (r.rel == ".") throw Failure{403, std::string("\"") + key + "\" names a root folder itself"};
    size_t slash = r.rel.rfind('/');
    std::string name = slash == std::string::npos ? r.rel : r.rel.substr(slash + 1);
    Resolved parent{std::move(r.root), slash == std::string::npos ? "." : r.rel.substr(0, slash)};
    return {Open(parent, O_PATH | O_DIRECTORY), name};
}

int FileOpsHandler::Private::HandleLs(const Json::Value& args, Json::Value& out) {
    Resolved r = Resolve(args, "path");
    Fd fd = Open(r, O_PATH);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw FromErrno(errno, "stat");
    Json::Value& result = out[kResult] = Json::Value(Json::arrayValue);
    if (!S_ISDIR(st.st_mode)) return 200;
    int dfd = ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        out.removeMember(kResult);
        throw FromErrno(errno, "read folder");
    }
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        int err = errno;
        ::close(dfd);
        out.removeMember(kResult);
        throw FromErrno(err, "read folder");
    }
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Json::Value entry(Json::objectValue);
        entry["name"] = e->d_name;
        struct stat es;
        entry["type"] = std::string(1, ::fstatat(::dirfd(dir), e->d_name, &es, 0) == 0 ? TypeLetter(es) : 'u');
        result.append(entry);
    }
    ::closedir(dir);
    return 200;
}

int FileOpsHandler::Private::HandleStat(const Json::Value& args, Json::Value& out) {
    Fd fd = Open(Resolve(args, "path"), O_PATH);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw FromErrno(errno, "stat");
    Json::Value& f = out["file"];
    f["type"] = std::string(1, TypeLetter(st));
    f["size"] = Json::Int64(st.st_size);
    f["create_time"] = Json::Int64(st.st_ctime);
    f["modify_time"] = Json::Int64(st.st_mtime);
    f["access_time"] = Json::Int64(st.st_atime);
    return 200;
}

int FileOpsHandler::Private::HandleSpaceInfo(const Json::Value& args, Json::Value& out) {
    Fd fd = Open(Resolve(args, "path"), O_PATH);
    struct statvfs vs;
    if (::fstatvfs(fd.get(), &vs) != 0) throw FromErrno(errno, "space");
    Json::Value& r = out[kResult];
    r["total"] = Json::Int64(static_cast<std::int64_t>(vs.f_frsize) * static_cast<std::int64_t>(vs.f_blocks));
    r["free"] = Json::Int64(static_cast<std::int64_t>(vs.f_frsize) * static_cast<std::int64_t>(vs.f_bfree));
    r["avail"] = Json::Int64(static_cast<std::int64_t>(vs.f_frsize) * static_cast<std::int64_t>(vs.f_bavail));
    return 200;
}

int FileOpsHandler::Private::HandleMkdir(const Json::Value& args, Json::Value&) {
    std::pair<Fd, std::string> p = OpenParent(args, "path");
    if (::mkdirat(p.first.get(), p.second.c_str(), 0770) != 0) throw FromErrno(errno, "mkdir");
    return 200;
}

int FileOpsHandler::Private::HandleMove(const Json::Value& args, Json::Value&) {
    std::pair<Fd, std::string> from = OpenParent(args, "from");
    std::pair<Fd, std::string> to = OpenParent(args, "to");
    if (::renameat(from.first.get(), from.second.c_str(), to.first.get(), to.second.c_str()) != 0)
        throw FromErrno(errno, "move");
    return 200;
}

namespace {

// Removes name below the folder dirFd, depth first, never following a link.
bool RemoveAt(int dirFd, const char* name, int depth, int* err) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *err = errno;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth > kMaxRemoveDepth) {
            *err = ELOOP;
            return false;
        }
        int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            *err = errno;
            return false;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            *err = errno;
            ::close(fd);
            return false;
        }
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        bool ok = true;
        for (const std::string& n : names) ok = RemoveAt(::dirfd(dir), n.c_str(), depth + 1, err) && ok;
        ::closedir(dir);
        if (!ok) return false;
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
            *err = errno;
            return false;
        }
        return true;
    }
    if (::unlinkat(dirFd, name, 0) != 0) {
        *err = errno;
        return false;
    }
    return true;
}

}  // namespace

int FileOpsHandler::Private::HandleRm(const Json::Value& args, Json::Value&) {
    std::pair<Fd, std::string> p = OpenParent(args, "path");
    int err = 0;
    if (!RemoveAt(p.first.get(), p.second.c_str(), 0, &err)) throw FromErrno(err, "remove");
    return 200;
}

FileOpsHandler::FileOpsHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                               const std::vector<std::string>& roots)
    : d_(new Private(bus, roots)) {}

FileOpsHandler::~FileOpsHandler() {
    d_->subscription.Unsubscribe();
    delete d_;
}

}  // namespace cc_jsoncmd
