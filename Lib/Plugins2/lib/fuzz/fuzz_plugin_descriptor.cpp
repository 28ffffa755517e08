// The plug-in descriptor loader with any file content: a descriptor either
// registers one plug-in under its name or nothing, and never runs anything.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins2/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_plugins_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    const std::string path = dir + "/p.json";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ::chmod(path.c_str(), 0644);
    auto manager = std::make_shared<Koravel::Plugin::Manager>();
    const unsigned loaded =
        Koravel::Plugin::LoadPluginsFromDirectory(dir, "pkst-tcp://127.0.0.1:9", dir + "/h.lua", manager.get());
    const std::vector<std::string> names = manager->allPluginNames();
    if (loaded > 1 || names.size() != loaded || (loaded == 1 && names[0] != "p")) std::abort();
    return 0;
}
