// A shared library loaded at run time, and symbol look-up in it.
#pragma once

#include <memory>
#include <string>

namespace utils {

// Owns at most one library handle. One owner uses it at a time.
class LibLoader {
public:
    LibLoader();
    // Loads at once, as Load; throws when loading fails.
    LibLoader(const std::string& path, bool unloadOnDestruction);
    // Closes the library only when one is loaded and the flag was true.
    ~LibLoader();
    LibLoader(const LibLoader&) = delete;
    LibLoader& operator=(const LibLoader&) = delete;

    // The path goes to dlopen unchanged (RTLD_LAZY | RTLD_LOCAL). Throws
    // std::runtime_error "LibLoader::LoadLibrary error dlopen: <reason>" or
    // "LibLoader::LoadLibrary Library is already inited".
    void Load(const std::string& path, bool unloadOnDestruction);
    // The same with further dlopen flags (RTLD_NODELETE ...).
    void Load(const std::string& path, bool unloadOnDestruction, int extraFlags);
    bool IsLoaded() const;
    // Null when the library has no such symbol; throws when nothing is loaded.
    void* TryFindSymbol(const std::string& name) const;
    void Unload();
    // The platform's extension of shared libraries: ".so".
    static std::string DefaultExtension();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
