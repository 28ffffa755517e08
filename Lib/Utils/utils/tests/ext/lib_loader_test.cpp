// Loading a module built with the tests, and the failures around it.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "utils/lib_loader.h"

namespace {

bool LibStillLoaded(const char* path) {
    void* h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

std::string LibLoadError(const std::string& path) {
    try {
        utils::LibLoader l(path, true);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(LibLoader, GivenTestModule_WhenLoaded_ThenSymbolsFoundAndMissingOnesNull) {
    utils::LibLoader l(KV_TEST_PLUGIN, true);
    ASSERT_TRUE(l.IsLoaded());
    auto answer = reinterpret_cast<int (*)()>(l.TryFindSymbol("kv_plugin_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_EQ(nullptr, l.TryFindSymbol("no_such_symbol"));
    try {
        l.Load(KV_TEST_PLUGIN, true);
        FAIL() << "second load accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("LibLoader::LoadLibrary Library is already inited", e.what());
    }
    EXPECT_TRUE(l.IsLoaded());
    l.Unload();
    l.Unload();
    EXPECT_FALSE(l.IsLoaded());
    EXPECT_THROW(l.TryFindSymbol("kv_plugin_answer"), std::runtime_error);
}

TEST(LibLoader, GivenMissingOrBrokenLibrary_WhenLoaded_ThenErrorNamesDlopenAndReason) {
    const std::string prefix = "LibLoader::LoadLibrary error dlopen: ";
    std::string missing = LibLoadError("/nonexistent/dir/" + std::string(200, 'x') + ".so");
    ASSERT_EQ(0u, missing.rfind(prefix, 0)) << missing;
    EXPECT_GT(missing.size(), prefix.size());
    EXPECT_LE(missing.size(), prefix.size() + 127);
    std::string notElf = LibLoadError("/etc/hostname");
    EXPECT_EQ(0u, notElf.rfind(prefix, 0)) << notElf;
    utils::LibLoader empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(".so", utils::LibLoader::DefaultExtension());
}

TEST(LibLoader, GivenUnloadFlag_WhenLoaderGoes_ThenLibraryClosedOnlyWithTheFlag) {
    ASSERT_FALSE(LibStillLoaded(KV_TEST_PLUGIN));
    { utils::LibLoader l(KV_TEST_PLUGIN, true); }
    EXPECT_FALSE(LibStillLoaded(KV_TEST_PLUGIN));
    void* extra = nullptr;
    {
        utils::LibLoader l(KV_TEST_PLUGIN, false);
        extra = dlopen(KV_TEST_PLUGIN, RTLD_LAZY | RTLD_NOLOAD);  // hold one reference to close below
    }
    EXPECT_TRUE(LibStillLoaded(KV_TEST_PLUGIN));
    // The loader left its reference behind; drop both.
    dlclose(extra);
    dlclose(extra);
    EXPECT_FALSE(LibStillLoaded(KV_TEST_PLUGIN));
}
