#include "server_plugins/ext_modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sstream>

#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/lib_loader.h"
#include "utils/logging.h"

#define EXT_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<ext_mod_manager> "

namespace ext_modules {

namespace {

// Owned by root or by us, and writable by nobody else.
std::string TrustProblem(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "owned by neither root nor the server's user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
    return std::string();
}

// SHA-256 of what the descriptor holds, in hexadecimal; empty on failure.
std::string Sha256Of(int fd) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof(buf), offset);
        if (n < 0) return std::string();
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
        offset += n;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return std::string();
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

// The loader knows a library by the name it was opened with, and modules
// stay mapped for good: a "/proc/<pid>/fd/N" name is used once per process,
// else a later module on a reused descriptor number would be taken for the
// earlier one. Returns a descriptor of the same file with an unused number
// (fd itself or a duplicate, which *extra then holds), or -1. A loaded
// module keeps that descriptor open for good as well: whatever reads the
// loader's list of libraries (a symbolizer, a debugger) opens the name, and
// once closed its number went to another file (a sanitizer's leak report
// mapped an empty file of ours as the module and died of SIGBUS reading it).
// The process's number rather than "self", which names the reader's own
// descriptors in a debugger (gdb waited on a pipe of its own).
int UnusedFdName(int fd, int* extra) {
    static std::mutex lock;
    static std::set<int> used;
    std::lock_guard<std::mutex> l(lock);
    *extra = -1;
    int name = fd;
    while (used.count(name)) {
        const int d = ::fcntl(fd, F_DUPFD_CLOEXEC, name + 1);
        if (*extra >= 0) ::close(*extra);
        if (d < 0) return -1;
        *extra = d;
        name = d;
    }
    used.insert(name);
    return name;
}

}  // namespace

ExternalModulesManager::ExternalModulesManager(bool releaseOnDestroy) : releaseOnDestroy_(releaseOnDestroy) {}

ExternalModulesManager::~ExternalModulesManager() {
    if (releaseOnDestroy_) Release();
    symbols_.clear();
    modules_.clear();
}

void ExternalModulesManager::SetDefaultSettings(Json::Value* config) {
    if (!config) return;
    Json::Value section(Json::objectValue);
    section["enabled"] = true;
    section["path"] = ":/modules";
    (*config)["externalModules"] = section;
}

ExternalModulesManager::Lock::Lock(ExternalModulesManager* manager) : m_(manager) { m_->mutex_.Lock(); }
ExternalModulesManager::Lock::~Lock() { m_->mutex_.Unlock(); }

bool ExternalModulesManager::Lock::Setup(bool enabled, const std::string& path) {
    if (m_->configured_) {
        EXT_LOG(Debug) << "Attempt to resetup ExternalModulesManager!";
        return false;
    }
    if (enabled) {
        m_->path_ = utils::ExpandPath(path);
        EXT_LOG(Debug) << "set modules path: " << m_->path_;
        m_->LoadModules();
    } else {
        m_->path_.clear();
        EXT_LOG(Info) << "external modules are disabled";
    }
    m_->configured_ = true;
    return true;
}

bool ExternalModulesManager::Lock::Setup(const Json::Value& config) {
    const Json::Value section = config.isObject() ? config.get("externalModules", Json::Value()) : Json::Value();
    bool enabled = false;
    std::string path;
    if (section.isObject()) {
        const Json::Value& e = section["enabled"];
        const Json::Value& p = section["path"];
        if (!e.isNull() && !e.isBool()) {
            EXT_LOG(Error) << "Setup: \"externalModules\".\"enabled\" is not a boolean; modules stay disabled";
        } else if (!p.isNull() && !p.isString()) {
            EXT_LOG(Error) << "Setup: \"externalModules\".\"path\" is not a string; modules stay disabled";
        } else {
            enabled = e.asBool();
            path = p.asString();
        }
    }
    return Setup(enabled, path);
}

void ExternalModulesManager::Lock::ReleaseModules() { m_->Release(); }

size_t ExternalModulesManager::Lock::ModuleCount() const { return m_->modules_.size(); }

void ExternalModulesManager::LoadModules() {
    if (path_.empty() || path_[0] != '/') {
        EXT_LOG(Error) << "Failed to get the directory contents for " << path_ << ": the modules folder must be an absolute path";
        return;
    }
    struct stat dirSt;
    if (::stat(path_.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) {
        EXT_LOG(Error) << "Failed to get the directory contents for " << path_;
        return;
    }
    const std::string dirProblem = TrustProblem(dirSt);
    if (!dirProblem.empty()) {
        EXT_LOG(Error) << "Failed to get the directory contents for " << path_ << ": the folder is " << dirProblem;
        return;
    }
    std::vector<std::string> entries;
    if (!utils::GetDirectoryContents(path_, &entries)) {
        EXT_LOG(Error) << "Failed to get the directory contents for " << path_;
        return;
    }
    const std::string ext = utils::LibLoader::DefaultExtension();
    const int dirFd = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& entry : entries) {
        const size_t dot = entry.rfind('.');
        if (dot == std::string::npos || dot == 0 || entry.compare(dot, std::string::npos, ext) != 0) continue;
        const std::string full = utils::JoinPath(path_, entry);
        const int fd = dirFd < 0 ? -1 : ::openat(dirFd, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            EXT_LOG(Error) << "Init module '" << full << "' failed: cannot open: " << std::strerror(errno);
            continue;
        }
        struct stat st;
        std::string problem;
        if (::fstat(fd, &st) != 0)
            problem = std::string("cannot read its status: ") + std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            problem = "not a regular file";
        else if (!(problem = TrustProblem(st)).empty())
            problem = "the file is " + problem;
        if (!problem.empty()) {
            ::close(fd);
            EXT_LOG(Error) << "Init module '" << full << "' failed: " << problem;
            continue;
        }
        const std::string sha = Sha256Of(fd);
        auto loader = std::make_shared<utils::LibLoader>();
        int extra = -1;
        const int name = UnusedFdName(fd, &extra);
        std::string failure;
        try {
            if (name < 0) throw std::runtime_error(std::string("cannot duplicate its descriptor: ") + std::strerror(errno));
            loader->Load("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(name), false, RTLD_NODELETE);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            if (extra >= 0) ::close(extra);
            ::close(fd);
            EXT_LOG(Error) << "Init module '" << full << "' failed: " << failure;
            continue;
        }
        // The descriptor the loader's name refers to stays open.
        if (name != fd) ::close(fd);
        const void* version = loader->TryFindSymbol(KV_EXT_MODULE_VERSION_SYMBOL);
        if (!version || *static_cast<const unsigned*>(version) != KV_EXT_MODULE_API_VERSION) {
            std::ostringstream why;
            if (version)
                why << "version " << *static_cast<const unsigned*>(version) << " where " << KV_EXT_MODULE_API_VERSION
                    << " is needed";
            else
                why << "it exports no " KV_EXT_MODULE_VERSION_SYMBOL;
            EXT_LOG(Error) << "Init module '" << full << "' failed: " << why.str();
            continue;
        }
        modules_.push_back(loader);
        ORV_LOG(utils, ::orvlog::Info) << "Module has been loaded: " << entry << " (" << full << "), SHA-256 " << sha;
    }
    if (dirFd >= 0) ::close(dirFd);
    ORV_LOG(utils, ::orvlog::Info) << "Total modules loaded: " << modules_.size();
}

void* ExternalModulesManager::Lock::FindQueryFunc(const std::string& module, const std::string& kind) const {
    if (!m_->configured_) return nullptr;
    const std::string name = "run_" + module + "_" + kind + "_query";
    auto lookup = [&](size_t index) -> void* {
        try {
            return m_->modules_[index]->TryFindSymbol(name);
        } catch (const std::exception& e) {
            EXT_LOG(Error) << "Failed to load symbol '" << name << "': " << e.what();
            return nullptr;
        }
    };
    auto it = m_->symbols_.find(name);
    if (it != m_->symbols_.end()) {
        if (!it->second) return nullptr;
        if (*it->second >= m_->modules_.size()) {
            EXT_LOG(Error) << "Link to non-existent module was detected";
            return nullptr;
        }
        return lookup(*it->second);
    }
    for (size_t i = 0; i < m_->modules_.size(); ++i) {
        if (void* fn = lookup(i)) {
            m_->symbols_[name] = static_cast<unsigned>(i);
            return fn;
        }
    }
    m_->symbols_[name] = boost::none;
    return nullptr;
}

void ExternalModulesManager::Release() {
    for (auto& m : modules_) m->Unload();
    EXT_LOG(Info) << modules_.size() << " modules unloaded";
    while (!modules_.empty()) modules_.pop_back();
    symbols_.clear();
}

ExternalModulesManager& GetMainAppExternalModulesManager() {
    static ExternalModulesManager* manager = new ExternalModulesManager(false);
    return *manager;
}

}  // namespace ext_modules
