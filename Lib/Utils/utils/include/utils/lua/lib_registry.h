// The process-wide registry of script libraries: named global tables of
// native functions (and data filled by an init hook) that every runtime
// created afterwards opens. The built-in libraries base64, http, json, xml
// and ko are declared when the registry comes into being.
//
// Every operation may be called from any thread: one recursive process-wide
// lock serialises the registry and the opening of libraries into a new
// runtime. Declare libraries at start-up, before the runtimes that need them.
#pragma once

#include <cstddef>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "utils/lua/types.h"

namespace utils {
namespace lua {

// Receives the runtime being set up and the library table (null for a
// library without entries; such a hook pushes the library's value itself).
typedef boost::function<void(boost::shared_ptr<RunTime>&, boost::shared_ptr<TableRef>&)> LibInitFunc;

class LibRegistry {
public:
    struct LibData;

    // Inserts the library when the name is new; a known name keeps its
    // entries and its first hook.
    void AddLib(const std::string& name, const LibInitFunc& init);
    // Appends an entry, or gives an entry of that name the new function; a
    // library that was never declared is left alone.
    void AddFunc(const std::string& lib, const std::string& name, lua_CFunction func);
    // The library's entries (functions and placeholders); 0 for a library
    // that was never declared.
    size_t EntryCount(const std::string& lib) const;
    void SetInitFunc(const std::string& lib, const LibInitFunc& init);
    static void AppendFunc(LibData& data, const std::string& name, lua_CFunction func);

    // Made at first use (declaring the built-in libraries), never destroyed.
    static LibRegistry& Instance();

private:
    LibRegistry();
    struct Private;
    Private* d_;
    friend class LibOpener;
};

class GlobalLib {
public:
    static GlobalLib Create(const std::string& name, const LibInitFunc& init = LibInitFunc());
    GlobalLib& AddFunc(const std::string& name, lua_CFunction func);
    // A field the init hook fills with data; false until it does.
    GlobalLib& AddDataPlaceholder(const std::string& name);
    GlobalLib& SetInitFunc(const LibInitFunc& init);

private:
    GlobalLib(LibRegistry* registry, const std::string& name) : registry_(registry), name_(name) {}
    LibRegistry* registry_;
    std::string name_;
};

namespace detail {
// Opens every declared library into the state (the runtime's set-up).
void OpenRegisteredLibs(lua_State* L);
}  // namespace detail

}  // namespace lua
}  // namespace utils
