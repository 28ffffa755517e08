// The QR parser: the picture's size read from its header here, the reading
// itself in the QR reader module (qr/opencv_qr_module.cpp), opened when the
// first picture is to be read.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include <orvlog/logger.h>

#include "cc_attach_utils/hybrid.h"

namespace cc_attach_utils {

namespace detail {

namespace {
uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Le32(const unsigned char* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }
}  // namespace

bool PictureSizeFromHeader(const void* data, size_t size, uint32_t* width, uint32_t* height) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p) return false;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 24 && std::equal(kPng, kPng + 8, p) && std::equal(p + 12, p + 16, "IHDR")) {
        *width = Be32(p + 16);
        *height = Be32(p + 20);
        return true;
    }
    if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
        const int32_t w = static_cast<int32_t>(Le32(p + 18));
        const int32_t h = static_cast<int32_t>(Le32(p + 22));
        if (w <= 0 || h == INT32_MIN) return false;
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h < 0 ? -h : h);
        return true;
    }
    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8) {
        size_t i = 2;
        while (i + 4 <= size) {
            if (p[i] != 0xff) return false;
            const unsigned char marker = p[i + 1];
            if (marker == 0xff) {
                ++i;
                continue;
            }
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                i += 2;
                continue;
            }
            const uint32_t length = Be16(p + i + 2);
            if (length < 2) return false;
            const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (sof) {
                if (i + 9 > size) return false;
                *height = Be16(p + i + 5);
                *width = Be16(p + i + 7);
                return true;
            }
            i += 2 + length;
        }
    }
    return false;
}

}  // namespace detail

namespace {

const char* const kQrModuleName = "libqnorvik_qr.so";
const char* const kQrModuleEntry = "kv_qr_create_parser";
typedef QrParser* (*QrModuleEntry)(const QrOptions*);

// The folder of this library: the module lies beside it in the build, and in
// its "desktop" folder where the packages install it.
std::string OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return std::string();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The module's entry, opened once; null, with the reason logged once, when
// it is not installed.
QrModuleEntry QrModule() {
    static std::once_flag once;
    static QrModuleEntry entry = nullptr;
    std::call_once(once, [] {
        const std::string folder = OwnFolder();
        std::string tried;
        for (const std::string& path : {folder + "/" + kQrModuleName, folder + "/desktop/" + kQrModuleName}) {
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = ::dlerror();
                tried += (tried.empty() ? "" : "; ") + std::string(why ? why : path.c_str());
                continue;
            }
            entry = reinterpret_cast<QrModuleEntry>(::dlsym(handle, kQrModuleEntry));
            if (entry) return;
            tried += (tried.empty() ? "" : "; ") + path + ": no " + kQrModuleEntry;
            ::dlclose(handle);
        }
        ORV_LOG(attach, ::orvlog::Error)
            << "CreateOpenCvQrParser: the QR reader module cannot be opened (it comes with the koravel-desktop "
               "package; install it to attach the account by a picture): "
            << tried;
    });
    return entry;
}

}  // namespace

boost::shared_ptr<QrParser> CreateOpenCvQrParser(const QrOptions& options) {
    const QrModuleEntry entry = QrModule();
    return entry ? boost::shared_ptr<QrParser>(entry(&options)) : nullptr;
}

}  // namespace cc_attach_utils
