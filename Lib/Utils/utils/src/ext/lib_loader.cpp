#include "utils/lib_loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace utils {

struct LibLoader::Private {
    void* handle_ = nullptr;
    bool unloadOnDestruction = false;
};

LibLoader::LibLoader() : d_(new Private) {}

LibLoader::LibLoader(const std::string& path, bool unloadOnDestruction) : d_(new Private) {
    Load(path, unloadOnDestruction);
}

LibLoader::~LibLoader() {
    if (d_->handle_ && d_->unloadOnDestruction) dlclose(d_->handle_);
}

void LibLoader::Load(const std::string& path, bool unloadOnDestruction) { Load(path, unloadOnDestruction, 0); }

void LibLoader::Load(const std::string& path, bool unloadOnDestruction, int extraFlags) {
    if (d_->handle_) throw std::runtime_error("LibLoader::LoadLibrary Library is already inited");
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | extraFlags);
    if (!handle) {
        const char* err = dlerror();
        std::string text = "LibLoader::LoadLibrary error dlopen: ";
        if (err) text += std::string(err).substr(0, 127);
        throw std::runtime_error(text);
    }
    d_->handle_ = handle;
    d_->unloadOnDestruction = unloadOnDestruction;
}

bool LibLoader::IsLoaded() const { return d_->handle_ != nullptr; }

void* LibLoader::TryFindSymbol(const std::string& name) const {
    if (!d_->handle_) throw std::runtime_error("LibLoader::TryFindSymbol null handle_");
    dlerror();
    return dlsym(d_->handle_, name.c_str());
}

void LibLoader::Unload() {
    if (!d_->handle_) return;
    dlclose(d_->handle_);
    d_->handle_ = nullptr;
    d_->unloadOnDestruction = false;
}

std::string LibLoader::DefaultExtension() { return ".so"; }

}  // namespace utils
