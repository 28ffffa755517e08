// One Lua script file bound to its own runtime, used under a scoped lock.
//
// The script is loaded at the first Lock, again when its runtime was lost to
// a panic, and, with reloadOnChange, whenever the file changed since it was
// last looked at. Every load starts from a fresh runtime. The context's
// recursive mutex serialises everything that touches the runtime: a Lock
// holds it from the reload decision to the end of the caller's use, so any
// thread may lock a context, one at a time. Lock order: a context's mutex
// before the script library registry's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "utils/lua/types.h"
#include "utils/mutex.h"

namespace utils {
namespace lua {

// A script may be run only when it and its folder belong to the server's
// user or root and neither is writable by group or others; throws
// std::runtime_error naming the path and what is wrong otherwise; the
// message calls them fileWhat and folderWhat ("module file", "modules folder").
void CheckScriptFileSafety(const std::string& path, const std::string& fileWhat, const std::string& folderWhat);
// The same check of one file or folder alone.
void CheckOwnerAndMode(const std::string& path, const std::string& what);

// Sets the globals that reach beyond the script's own state to nil: the
// libraries os, io, package and debug, and load, loadfile, dofile and
// require. For scripts that only compute with what the server hands them.
void RemoveUnsafeGlobals(RunTime& runtime);

class LuaModuleContext : public boost::enable_shared_from_this<LuaModuleContext> {
public:
    // Receives the new runtime and the table the script gets as init_data.
    typedef boost::function<void(boost::shared_ptr<RunTime>&, boost::shared_ptr<TableRef>&)> PreLoadCallback;
    // Receives the runtime and the values the script's main chunk returned.
    typedef boost::function<void(boost::shared_ptr<RunTime>&, const ObjectRefList&)> PostLoadCallback;

    // Scoped exclusive use of the runtime. Throws what loading threw
    // (std::runtime_error "LuaModuleContext: runtime init error: ...").
    // Values pushed while it is held are gone once it is released.
    class Lock {
    public:
        explicit Lock(const boost::shared_ptr<LuaModuleContext>& context);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        RunTime& GetRuntime() const;
        const boost::shared_ptr<RunTime>& GetRuntimePtr() const;

    private:
        boost::shared_ptr<LuaModuleContext> context_;
    };

    static boost::shared_ptr<LuaModuleContext> Create(const std::string& path, bool reloadOnChange);
    // No script: the runtime holds only the libraries.
    static boost::shared_ptr<LuaModuleContext> Create();

    // Loads when needed; false (and the reason in *error) when loading failed.
    bool Load(std::string* error);
    bool IsLoaded() const;
    void SetPreLoadCallback(const PreLoadCallback& callback);
    void SetPostLoadCallback(const PostLoadCallback& callback);
    // The reload decision of Lock; the caller holds the context's mutex.
    void ReloadIfNeeded();
    // Compares the file with what was seen last and records it.
    bool IsScriptFileChanged();
    void SetGcParams() {}
    void CollectGarbage() {}

private:
    LuaModuleContext(const std::string& path, bool hasScript, bool reloadOnChange);
    void Init();

    // What a change check compares. Size and whole-second times miss a
    // same-size rewrite within the same second, so the nanosecond times and
    // the inode are compared, and the content's hash while the file's time is
    // too close to the last look to trust.
    struct FileSnapshot {
        int64_t size = 0;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        uint64_t inode = 0;
        uint64_t contentHash = 0;
        bool recent = false;
    };

    boost::shared_ptr<RunTime> runtime_;
    FileSnapshot seen_;
    std::string path_;
    bool hasScript_;
    PreLoadCallback preLoad_;
    PostLoadCallback postLoad_;
    bool reloadOnChange_;
    mutable utils::ThreadMutex mutex_;
};

}  // namespace lua
}  // namespace utils
