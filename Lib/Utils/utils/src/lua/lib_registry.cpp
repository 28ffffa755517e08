#include "utils/lua/lib_registry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "builtin_libs.h"
#include "lua_api.h"
#include "utils/lua/object_ref.h"
#include "utils/mutex.h"

namespace utils {
namespace lua {

struct LibRegistry::LibData {
    std::vector<luaL_Reg> funcs;  // ends with {null, null} once not empty
    LibInitFunc init;
};

struct LibRegistry::Private {
    std::map<std::string, LibData> libs;
};

namespace registry_impl {

utils::ThreadMutex& RegistryMutex() {
    static utils::ThreadMutex* mutex = new utils::ThreadMutex();
    return *mutex;
}

class Guard {
public:
    Guard() { RegistryMutex().Lock(); }
    ~Guard() { RegistryMutex().Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

LibRegistry* gRegistry = nullptr;
// The library being opened; only touched under the registry lock.
const LibRegistry::LibData* gOpening = nullptr;
// A native exception thrown by a library's set-up, carried past Lua's frames
// as a Lua error and thrown again once Lua has unwound them.
thread_local std::exception_ptr tOpenFailure;

}  // namespace registry_impl

LibRegistry::LibRegistry() : d_(new Private) {}

LibRegistry& LibRegistry::Instance() {
    registry_impl::Guard guard;
    if (!registry_impl::gRegistry) {
        registry_impl::gRegistry = new LibRegistry();
        detail::DeclareBuiltinLibs();
    }
    return *registry_impl::gRegistry;
}

void LibRegistry::AddLib(const std::string& name, const LibInitFunc& init) {
    registry_impl::Guard guard;
    if (d_->libs.count(name)) return;
    d_->libs[name].init = init;
}

void LibRegistry::AddFunc(const std::string& lib, const std::string& name, lua_CFunction func) {
    registry_impl::Guard guard;
    auto it = d_->libs.find(lib);
    if (it == d_->libs.end()) return;
    AppendFunc(it->second, name, func);
}

size_t LibRegistry::EntryCount(const std::string& lib) const {
    registry_impl::Guard guard;
    auto it = d_->libs.find(lib);
    return it == d_->libs.end() || it->second.funcs.empty() ? 0 : it->second.funcs.size() - 1;
}

void LibRegistry::SetInitFunc(const std::string& lib, const LibInitFunc& init) {
    registry_impl::Guard guard;
    auto it = d_->libs.find(lib);
    if (it == d_->libs.end()) return;
    it->second.init = init;
}

void LibRegistry::AppendFunc(LibData& data, const std::string& name, lua_CFunction func) {
    // A name declared again (a core registers its functions on every start)
    // takes the new function in its place, as the library's table would.
    for (luaL_Reg& entry : data.funcs) {
        if (entry.name && name == entry.name) {
            entry.func = func;
            return;
        }
    }
    if (!data.funcs.empty()) data.funcs.pop_back();
    char* copy = new char[name.size() + 1];  // kept for the life of the process
    std::memcpy(copy, name.c_str(), name.size() + 1);
    data.funcs.push_back(luaL_Reg{copy, func});
    data.funcs.push_back(luaL_Reg{nullptr, nullptr});
}

GlobalLib GlobalLib::Create(const std::string& name, const LibInitFunc& init) {
    LibRegistry& registry = LibRegistry::Instance();
    registry.AddLib(name, init);
    return GlobalLib(&registry, name);
}

GlobalLib& GlobalLib::AddFunc(const std::string& name, lua_CFunction func) {
    registry_->AddFunc(name_, name, func);
    return *this;
}

GlobalLib& GlobalLib::AddDataPlaceholder(const std::string& name) {
    registry_->AddFunc(name_, name, nullptr);
    return *this;
}

GlobalLib& GlobalLib::SetInitFunc(const LibInitFunc& init) {
    registry_->SetInitFunc(name_, init);
    return *this;
}

class LibOpener {
public:
    static int OpenImpl(lua_State* L);
    static void OpenAll(lua_State* L);
};

int LibOpener::OpenImpl(lua_State* L) {
    const LibRegistry::LibData* lib = registry_impl::gOpening;
    int results = 0;
    bool failed = false;
    try {
        RunTime* owner = GetRuntimeRawPtr(L);
        boost::shared_ptr<RunTime> runtime = owner ? owner->ViewFor(L) : RunTime::Wrap(L);
        if (lib->funcs.empty()) {
            int top = lua_gettop(L);
            boost::shared_ptr<TableRef> none;
            if (lib->init) lib->init(runtime, none);
            results = std::max(0, lua_gettop(L) - top);
        } else {
            boost::shared_ptr<TableRef> table = runtime->CreateLibTable(lib->funcs);
            if (lib->init) {
                boost::shared_ptr<TableRef> arg = table;
                lib->init(runtime, arg);
            }
            runtime->EnsureFreeStackSlots(10);
            lua_pushvalue(L, table->StackIndex());
            results = 1;
        }
    } catch (const std::exception&) {
        registry_impl::tOpenFailure = std::current_exception();
        failed = true;
    }
    if (failed) return luaL_error(L, "library set-up failed");
    return results;
}

void LibOpener::OpenAll(lua_State* L) {
    registry_impl::Guard guard;
    LibRegistry& registry = LibRegistry::Instance();
    for (const auto& entry : registry.d_->libs) {
        const LibRegistry::LibData& data = entry.second;
        if (data.funcs.empty() && !data.init) continue;
        registry_impl::gOpening = &data;
        luaL_requiref(L, entry.first.c_str(), &LibOpener::OpenImpl, 1);
        lua_pop(L, 1);
    }
    registry_impl::gOpening = nullptr;
}

namespace detail {

void OpenRegisteredLibs(lua_State* L) {
    LibOpener::OpenAll(L);
}

std::exception_ptr TakeLibOpenFailure() {
    std::exception_ptr failure = registry_impl::tOpenFailure;
    registry_impl::tOpenFailure = nullptr;
    return failure;
}

}  // namespace detail

}  // namespace lua
}  // namespace utils
