#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "server_plugins/ext_modules.h"
#include "utils/file_ops.h"

namespace {

const std::string kBuilt = KV_TEST_MODULES_DIR;

void CopyModule(const std::string& from, const std::string& to, mode_t mode = 0755) {
    std::ifstream in(kBuilt + "/" + from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ::chmod(to.c_str(), mode);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    ::chmod(path.c_str(), 0644);
}

Json::Value ModulesAt(const std::string& path) {
    Json::Value s;
    s["externalModules"]["enabled"] = true;
    s["externalModules"]["path"] = path;
    return s;
}

int Ask(ext_modules::ExternalModulesManager::Lock& lock, const std::string& module, const std::string& kind) {
    void* fn = lock.FindQueryFunc(module, kind);
    if (!fn) return -1;
    boost::shared_ptr<int> out;
    return reinterpret_cast<ext_modules::QueryFunc<int>>(fn)(utils::PropertyMap(), &out);
}

}  // namespace

TEST(ExternalModules, LoadsOnlyTrustedModulesOfTheRightVersion) {
    kvtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    CopyModule("alpha.so", dir.file("alpha.so"));
    CopyModule("beta.so", dir.file("beta.so"));
    CopyModule("old.so", dir.file("old.so"));
    CopyModule("alpha.so", dir.file("c.so.bak"));
    CopyModule("alpha.so", dir.file(".so"));
    WriteText(dir.file("bad.so"), "not a library\n");
    WriteText(dir.file("b.txt"), "text\n");

    ext_modules::ExternalModulesManager manager(false);
    ext_modules::ExternalModulesManager::Lock lock(&manager);
    EXPECT_EQ(nullptr, lock.FindQueryFunc("alpha", "probe"));  // before Setup
    ASSERT_TRUE(lock.Setup(ModulesAt(dir.path())));
    EXPECT_EQ(2u, lock.ModuleCount());
    EXPECT_EQ(11, Ask(lock, "alpha", "probe"));
    EXPECT_EQ(22, Ask(lock, "beta", "probe"));
    EXPECT_EQ(-1, Ask(lock, "old", "probe"));  // refused for its version

    // Both export it: the first of the listing wins, every time.
    std::vector<std::string> listing;
    ASSERT_TRUE(utils::GetDirectoryContents(dir.path(), &listing));
    int first = 0;
    for (const std::string& e : listing) {
        if (e == "alpha.so" || e == "beta.so") {
            first = e == "alpha.so" ? 11 : 22;
            break;
        }
    }
    EXPECT_EQ(first, Ask(lock, "shared", "probe"));
    EXPECT_EQ(first, Ask(lock, "shared", "probe"));

    // A miss stays a miss.
    EXPECT_EQ(nullptr, lock.FindQueryFunc("gamma", "probe"));
    EXPECT_EQ(nullptr, lock.FindQueryFunc("gamma", "probe"));

    EXPECT_FALSE(lock.Setup(ModulesAt(dir.path())));
    EXPECT_EQ(2u, lock.ModuleCount());

    lock.ReleaseModules();
    EXPECT_EQ(0u, lock.ModuleCount());
    EXPECT_EQ(-1, Ask(lock, "alpha", "probe"));
    EXPECT_FALSE(lock.Setup(ModulesAt(dir.path())));
}

// What the loader's list of libraries names a module by (a symbolizer or a
// debugger opens it) still opens that module, after its load has ended and
// other files have taken whatever descriptor numbers were free, and also
// from another program.
TEST(ExternalModules, TheLoadersNameOfAModuleStillOpensIt) {
    kvtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    CopyModule("alpha.so", dir.file("alpha.so"));
    CopyModule("old.so", dir.file("old.so"));  // loaded, then refused for its version: still mapped
    WriteText(dir.file("claim"), "");
    ext_modules::ExternalModulesManager manager(false);
    ext_modules::ExternalModulesManager::Lock lock(&manager);
    ASSERT_TRUE(lock.Setup(ModulesAt(dir.path())));
    ASSERT_EQ(1u, lock.ModuleCount());
    lock.ReleaseModules();

    std::vector<int> others;
    for (int i = 0; i < 16; ++i) others.push_back(::open(dir.file("claim").c_str(), O_RDONLY | O_CLOEXEC));

    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && std::strncmp(info->dlpi_name, "/proc/", 6) == 0 &&
                std::strstr(info->dlpi_name, "/fd/"))
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    EXPECT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        char magic[4] = {};
        EXPECT_EQ(4, ::pread(fd, magic, sizeof(magic), 0));
        EXPECT_EQ(0, std::memcmp(magic, "\x7f" "ELF", 4));
        ::close(fd);
        FILE* head = ::popen(("head -c 4 " + name).c_str(), "r");
        ASSERT_NE(nullptr, head);
        char seen[5] = {};
        EXPECT_EQ(4u, std::fread(seen, 1, 4, head));
        ::pclose(head);
        EXPECT_EQ(0, std::memcmp(seen, "\x7f" "ELF", 4)) << "read by another program";
    }
    for (int fd : others) ::close(fd);
}

TEST(ExternalModules, RefusesWhatOthersCouldHaveWritten) {
    struct Case {
        const char* what;
        mode_t dirMode;
        mode_t moduleMode;
        bool symlink;
        size_t loaded;
    } cases[] = {
        {"trusted", 0755, 0755, false, 1},
        {"group-writable module", 0755, 0775, false, 0},
        {"world-writable module", 0755, 0757, false, 0},
        {"group-writable folder", 0775, 0755, false, 0},
        {"symbolic link", 0755, 0755, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::string sub = dir.file("modules");
        ASSERT_EQ(0, ::mkdir(sub.c_str(), 0755));
        if (c.symlink) {
            CopyModule("alpha.so", dir.file("real.bin"), c.moduleMode);
            ASSERT_EQ(0, ::symlink(dir.file("real.bin").c_str(), (sub + "/alpha.so").c_str()));
        } else {
            CopyModule("alpha.so", sub + "/alpha.so", c.moduleMode);
        }
        ::chmod(sub.c_str(), c.dirMode);
        ext_modules::ExternalModulesManager manager(false);
        ext_modules::ExternalModulesManager::Lock lock(&manager);
        EXPECT_TRUE(lock.Setup(ModulesAt(sub)));
        EXPECT_EQ(c.loaded, lock.ModuleCount());
    }
}

TEST(ExternalModules, SettingsForms) {
    {
        // A relative folder is refused; the manager is configured all the same.
        ext_modules::ExternalModulesManager manager(false);
        ext_modules::ExternalModulesManager::Lock lock(&manager);
        EXPECT_TRUE(lock.Setup(ModulesAt("relative/modules")));
        EXPECT_EQ(0u, lock.ModuleCount());
        EXPECT_FALSE(lock.Setup(ModulesAt(KV_TEST_MODULES_DIR)));
    }
    {
        // The JSON form without the section disables modules.
        ext_modules::ExternalModulesManager manager(false);
        ext_modules::ExternalModulesManager::Lock lock(&manager);
        EXPECT_TRUE(lock.Setup(Json::Value(Json::objectValue)));
        EXPECT_EQ(nullptr, lock.FindQueryFunc("alpha", "probe"));
    }
    {
        // Mistyped members leave modules disabled.
        Json::Value config;
        config["externalModules"]["enabled"] = "yes";
        ext_modules::ExternalModulesManager manager(false);
        ext_modules::ExternalModulesManager::Lock lock(&manager);
        EXPECT_TRUE(lock.Setup(config));
        EXPECT_EQ(0u, lock.ModuleCount());
    }
    Json::Value config(Json::objectValue);
    ext_modules::ExternalModulesManager::SetDefaultSettings(&config);
    EXPECT_EQ(true, config["externalModules"]["enabled"].asBool());
    EXPECT_EQ(":/modules", config["externalModules"]["path"].asString());
}
