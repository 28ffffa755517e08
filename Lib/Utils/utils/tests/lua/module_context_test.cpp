#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "lua_test_util.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"

using utils::lua::LuaModuleContext;
using utils::lua::ObjectRefList;
using utils::lua::RunTime;
using utils::lua::TableRef;

namespace {

// Sets the file's modification time, keeping the content.
void SetMtime(const std::string& path, time_t seconds, long nanos) {
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ModuleContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = dir.file("module.lua");
        kvtest::WriteFile(script, "version = 'A' loads = (loads or 0) + 1 return version");
    }
    // Locks the context and reads a global.
    std::string Global(const boost::shared_ptr<LuaModuleContext>& ctx, const std::string& name) {
        LuaModuleContext::Lock lock(ctx);
        return lock.GetRuntime().GetGlobalObject(name)->AsString();
    }
    boost::shared_ptr<LuaModuleContext> Counted(bool reload) {
        auto ctx = LuaModuleContext::Create(script, reload);
        ctx->SetPostLoadCallback([this](boost::shared_ptr<RunTime>&, const ObjectRefList& results) {
            ++postLoads;
            lastResult = results.empty() ? std::string() : results[0]->AsString();
        });
        return ctx;
    }
    kvtest::TempDir dir;
    std::string script;
    int postLoads = 0;
    std::string lastResult;
};

TEST_F(ModuleContextTest, GivenUnchangedFile_WhenLockedTwice_ThenScriptLoadsOnce) {
    auto ctx = Counted(true);
    EXPECT_EQ(Global(ctx, "version"), "A");
    EXPECT_EQ(Global(ctx, "version"), "A");
    EXPECT_EQ(postLoads, 1);
    EXPECT_EQ(lastResult, "A");
    EXPECT_TRUE(ctx->IsLoaded());
}

TEST_F(ModuleContextTest, GivenChangedFile_WhenLocked_ThenItReloadsIntoAFreshRuntime) {
    auto ctx = Counted(true);
    EXPECT_EQ(Global(ctx, "version"), "A");
    {
        LuaModuleContext::Lock lock(ctx);
        lock.GetRuntime().RunString("extra = 'old runtime'", true);
    }
    struct stat st {};
    ASSERT_EQ(stat(script.c_str(), &st), 0);

    // Same size, same second, new content: the case size and whole seconds miss.
    kvtest::WriteFile(script, "version = 'B' loads = (loads or 0) + 1 return version");
    SetMtime(script, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    EXPECT_EQ(Global(ctx, "version"), "B");
    EXPECT_EQ(Global(ctx, "loads"), "1");
    {
        LuaModuleContext::Lock lock(ctx);
        EXPECT_TRUE(lock.GetRuntime().GetGlobalObject("extra")->IsNil());
    }
    EXPECT_EQ(postLoads, 2);

    // Only the modification time moves.
    SetMtime(script, st.st_mtim.tv_sec + 5, 0);
    EXPECT_EQ(Global(ctx, "version"), "B");
    EXPECT_EQ(postLoads, 3);

    // Only the size changes.
    kvtest::WriteFile(script, "version = 'CC' loads = (loads or 0) + 1 return version");
    SetMtime(script, st.st_mtim.tv_sec + 5, 0);
    EXPECT_EQ(Global(ctx, "version"), "CC");
    EXPECT_EQ(postLoads, 4);

    // A deleted file keeps the loaded runtime.
    ASSERT_EQ(unlink(script.c_str()), 0);
    EXPECT_EQ(Global(ctx, "version"), "CC");
    EXPECT_EQ(postLoads, 4);
}

TEST_F(ModuleContextTest, GivenRapidSameSizeRewrites_WhenLockedAfterEach_ThenEveryVersionIsSeen) {
    // Writes this close together usually share every time stamp (the file
    // system's clock is coarse); only the content tells them apart.
    auto ctx = Counted(true);
    for (int i = 0; i < 30; ++i) {
        std::string v(1, static_cast<char>('a' + i % 26));
        kvtest::WriteFile(script, "version = '" + v + "'");
        EXPECT_EQ(Global(ctx, "version"), v) << i;
    }
    EXPECT_EQ(postLoads, 30);
}

TEST_F(ModuleContextTest, GivenReloadOff_WhenFileChanges_ThenTheLoadedVersionStays) {
    auto ctx = Counted(false);
    EXPECT_EQ(Global(ctx, "version"), "A");
    kvtest::WriteFile(script, "version = 'changed and longer' return version");
    EXPECT_EQ(Global(ctx, "version"), "A");
    EXPECT_EQ(postLoads, 1);
}

TEST_F(ModuleContextTest, GivenBrokenScript_WhenLoaded_ThenFailureIsReportedUntilFixed) {
    kvtest::WriteFile(script, "version = ");
    auto ctx = Counted(true);
    std::string error;
    EXPECT_FALSE(ctx->Load(&error));
    EXPECT_EQ(error.rfind("LuaModuleContext: runtime init error: Lua: ", 0), 0u) << error;
    EXPECT_FALSE(ctx->IsLoaded());
    EXPECT_THROW(LuaModuleContext::Lock lock(ctx), std::runtime_error);

    kvtest::WriteFile(script, "error('at load')");
    EXPECT_FALSE(ctx->Load(&error));
    EXPECT_NE(error.find("at load"), std::string::npos);
    EXPECT_NE(error.find("stack traceback:"), std::string::npos);

    kvtest::WriteFile(script, "version = 'fixed'");
    EXPECT_TRUE(ctx->Load(&error));
    EXPECT_EQ(Global(ctx, "version"), "fixed");

    auto missing = LuaModuleContext::Create(dir.file("none.lua"), true);
    EXPECT_FALSE(missing->Load(&error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(ModuleContextTest, GivenPreLoadHook_WhenLoaded_ThenScriptSeesItsArguments) {
    kvtest::WriteFile(dir.file("helper.lua"), "return { twice = function(x) return 2 * x end }");
    kvtest::WriteFile(script, "answer = require('helper').twice(init_data.base)");
    auto ctx = LuaModuleContext::Create(script, true);
    ctx->SetPreLoadCallback([this](boost::shared_ptr<RunTime>& rt, boost::shared_ptr<TableRef>& args) {
        args->Insert("base", 21);
        rt->AddPackagePath(dir.path() + "/?.lua");
    });
    EXPECT_EQ(Global(ctx, "answer"), "42");
}

TEST_F(ModuleContextTest, GivenLock_WhenReleased_ThenStackIsEmpty) {
    auto ctx = LuaModuleContext::Create();
    std::string error;
    EXPECT_TRUE(ctx->Load(&error));
    boost::shared_ptr<RunTime> rt;
    {
        LuaModuleContext::Lock lock(ctx);
        rt = lock.GetRuntimePtr();
        rt->CreateAtStack(1);
        rt->CreateTableAtStack();
        EXPECT_EQ(rt->RunString("return type(json)", false)[0]->AsString(), "table");
    }
    EXPECT_EQ(rt->StackTopIndex(), 0);
}

TEST_F(ModuleContextTest, GivenPanickedRuntime_WhenLockedAgain_ThenScriptLoadsAfresh) {
    auto ctx = Counted(false);
    {
        LuaModuleContext::Lock lock(ctx);
        EXPECT_THROW(lock.GetRuntime().Error("outside any call"), utils::lua::RunTimePanic);
    }
    EXPECT_FALSE(ctx->IsLoaded());
    EXPECT_EQ(Global(ctx, "version"), "A");
    EXPECT_EQ(postLoads, 2);
}

TEST_F(ModuleContextTest, GivenThreads_WhenTheyShareAContext_ThenUsesDoNotInterleave) {
    kvtest::WriteFile(script, "counter = 0 function bump() local c = counter for i = 1, 50 do end counter = c + 1 end");
    auto ctx = LuaModuleContext::Create(script, true);
    const int kThreads = 4;
    const int kCalls = 300;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                try {
                    LuaModuleContext::Lock lock(ctx);
                    lock.GetRuntime().RunFunc("bump", ObjectRefList());
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Global(ctx, "counter"), std::to_string(kThreads * kCalls));
}

}  // namespace
