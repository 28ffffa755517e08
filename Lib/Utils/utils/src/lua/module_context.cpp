#include "utils/lua/module_context.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "lua_api.h"
#include "lua_log.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"

namespace utils {
namespace lua {

namespace module_ctx_impl {

class MutexGuard {
public:
    explicit MutexGuard(utils::ThreadMutex& m) : m_(m) { m_.Lock(); }
    ~MutexGuard() { m_.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    utils::ThreadMutex& m_;
};

bool HashFile(const std::string& path, uint64_t* hash) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    *hash = std::hash<std::string_view>()(std::string_view(content));
    return true;
}

int64_t WallClockNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// File times come from a coarse clock: a write within this window after the
// last look may leave every time stamp unchanged.
constexpr int64_t kRacyWindowNs = 2000000000LL;

}  // namespace module_ctx_impl

void CheckOwnerAndMode(const std::string& path, const std::string& what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read the " + what + " '" + path + "'");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw std::runtime_error("the " + what + " '" + path + "' belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error("the " + what + " '" + path + "' is writable by group or others");
}

void CheckScriptFileSafety(const std::string& path, const std::string& fileWhat, const std::string& folderWhat) {
    CheckOwnerAndMode(path, fileWhat);
    const size_t slash = path.find_last_of('/');
    CheckOwnerAndMode(slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash),
                      folderWhat);
}

void RemoveUnsafeGlobals(RunTime& runtime) {
    lua_State* L = runtime.State();
    for (const char* name : {"os", "io", "package", "debug", "load", "loadfile", "dofile", "require"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

LuaModuleContext::LuaModuleContext(const std::string& path, bool hasScript, bool reloadOnChange)
    : path_(path), hasScript_(hasScript), reloadOnChange_(reloadOnChange) {}

boost::shared_ptr<LuaModuleContext> LuaModuleContext::Create(const std::string& path, bool reloadOnChange) {
    return boost::shared_ptr<LuaModuleContext>(new LuaModuleContext(path, true, reloadOnChange));
}

boost::shared_ptr<LuaModuleContext> LuaModuleContext::Create() {
    return boost::shared_ptr<LuaModuleContext>(new LuaModuleContext(std::string(), false, false));
}

LuaModuleContext::Lock::Lock(const boost::shared_ptr<LuaModuleContext>& context) {
    if (!context) throw std::invalid_argument("LuaModuleContext::Lock: null context");
    context->mutex_.Lock();
    try {
        context->ReloadIfNeeded();
    } catch (...) {
        context->mutex_.Unlock();
        throw;
    }
    context_ = context;
}

LuaModuleContext::Lock::~Lock() {
    const boost::shared_ptr<RunTime>& runtime = context_->runtime_;
    if (runtime && runtime->IsValid()) runtime->ClearStack();
    context_->mutex_.Unlock();
}

RunTime& LuaModuleContext::Lock::GetRuntime() const {
    return *context_->runtime_;
}

const boost::shared_ptr<RunTime>& LuaModuleContext::Lock::GetRuntimePtr() const {
    return context_->runtime_;
}

bool LuaModuleContext::Load(std::string* error) {
    try {
        Lock lock(shared_from_this());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool LuaModuleContext::IsLoaded() const {
    module_ctx_impl::MutexGuard guard(mutex_);
    return runtime_ && runtime_->IsValid();
}

void LuaModuleContext::SetPreLoadCallback(const PreLoadCallback& callback) {
    module_ctx_impl::MutexGuard guard(mutex_);
    preLoad_ = callback;
}

void LuaModuleContext::SetPostLoadCallback(const PostLoadCallback& callback) {
    module_ctx_impl::MutexGuard guard(mutex_);
    postLoad_ = callback;
}

void LuaModuleContext::ReloadIfNeeded() {
    if (hasScript_ && reloadOnChange_ && IsScriptFileChanged()) {
        Init();
    } else if (!runtime_ || !runtime_->IsValid()) {
        Init();
    }
}

bool LuaModuleContext::IsScriptFileChanged() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return false;  // the running version stays in use
    FileSnapshot now;
    now.size = static_cast<int64_t>(st.st_size);
    now.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    now.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    now.inode = static_cast<uint64_t>(st.st_ino);
    bool sameStatus = now.size == seen_.size && now.mtimeNs == seen_.mtimeNs && now.ctimeNs == seen_.ctimeNs &&
                      now.inode == seen_.inode;
    if (sameStatus && !seen_.recent) return false;

    int64_t lookedAt = module_ctx_impl::WallClockNs();
    uint64_t hash = 0;
    bool hashed = module_ctx_impl::HashFile(path_, &hash);
    int64_t newest = now.mtimeNs > now.ctimeNs ? now.mtimeNs : now.ctimeNs;
    bool recent = lookedAt - newest < module_ctx_impl::kRacyWindowNs;
    if (sameStatus) {
        if (!hashed || hash == seen_.contentHash) {
            seen_.recent = recent;
            return false;
        }
    }
    now.contentHash = hash;
    now.recent = recent;
    seen_ = now;
    return true;
}

void LuaModuleContext::Init() {
    try {
        runtime_.reset();
        runtime_ = RunTime::Create();
        if (hasScript_) {
            boost::shared_ptr<RunTime> runtime = runtime_;
            RunTime::StackCleaner cleaner(runtime);
            boost::shared_ptr<TableRef> args = runtime->CreateTableAtStack();
            if (preLoad_) preLoad_(runtime, args);
            ObjectRefList results = runtime->RunFile(path_, args, true);
            if (postLoad_) postLoad_(runtime, results);
        }
        LUA_LOG_INFO("lua_module_ctx") << path_ << " has been loaded";
    } catch (const std::exception& e) {
        runtime_.reset();
        throw std::runtime_error(std::string("LuaModuleContext: runtime init error: ") + e.what());
    }
}

}  // namespace lua
}  // namespace utils
