#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kvtest/kvtest.h"
#include "utils/async_task.h"
#include "utils/file.h"
#include "utils/system.h"

TEST(System, ExecutableAndProcess) {
    const std::string exe = utils::GetProgramExeFullPath();
    char real[4096];
    const ssize_t n = ::readlink("/proc/self/exe", real, sizeof(real));
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(real, static_cast<size_t>(n)), exe);
    EXPECT_EQ("utils_core_tests", utils::Basename(exe));
    EXPECT_EQ(exe.substr(0, exe.rfind('/') + 1), utils::GetProgramExeDir());
    EXPECT_EQ(static_cast<int>(::getpid()), utils::GetProcessId());
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, pw);
    EXPECT_EQ(pw->pw_dir, utils::GetHomeDirectory());
    EXPECT_EQ('/', utils::GetPathSeparator());
    EXPECT_TRUE(utils::IsPathSeparator('/'));
    EXPECT_FALSE(utils::IsPathSeparator('\\'));
    EXPECT_EQ("", utils::GetMacAddress("lo"));
}

TEST(System, Environment) {
    const std::string name = "KV_CORE_TEST_VAR";
    ::unsetenv(name.c_str());
    std::string v = "untouched";
    EXPECT_FALSE(utils::GetEnv(name, &v));
    EXPECT_EQ("untouched", v);
    utils::SetEnv(name, "");
    EXPECT_TRUE(utils::GetEnv(name, &v));
    EXPECT_EQ("", v);
    utils::InitEnvIfNotSetOrEmpty(name, "");
    EXPECT_TRUE(utils::GetEnv(name, &v));
    EXPECT_EQ("", v);
    utils::InitEnvIfNotSetOrEmpty(name, "first");
    EXPECT_TRUE(utils::GetEnv(name, &v));
    EXPECT_EQ("first", v);
    utils::InitEnvIfNotSetOrEmpty(name, "second");
    EXPECT_TRUE(utils::GetEnv(name, &v));
    EXPECT_EQ("first", v);
    utils::SetEnv(name, "third");
    EXPECT_STREQ("third", ::getenv(name.c_str()));
    ::unsetenv(name.c_str());
    utils::InitEnvIfNotSetOrEmpty(name, "set");
    EXPECT_STREQ("set", ::getenv(name.c_str()));
    ::unsetenv(name.c_str());
}

// Figures agree with stat(1) over the same file system.
TEST(System, DiskSpaceAgreesWithStatCommand) {
    const std::string stat = kvtest::FindProgram("stat");
    ASSERT_FALSE(stat.empty()) << "stat (coreutils) is required";
    kvtest::TempDir dir;
    std::string out;
    ASSERT_EQ(0, kvtest::Run({stat, "-f", "-c", "%S %b", dir.path()}, &out));
    const long long fragment = std::stoll(out);
    const long long blocks = std::stoll(out.substr(out.find(' ') + 1));
    int64_t total = -1, avail = -1, freeBytes = -1;
    ASSERT_TRUE(utils::GetDiskSpaceInfo(dir.path(), &total, &avail, &freeBytes));
    EXPECT_EQ(fragment * blocks, total);
    EXPECT_GE(freeBytes, avail);
    EXPECT_GE(total, freeBytes);
    EXPECT_TRUE(utils::GetDiskSpaceInfo(dir.path(), nullptr, nullptr, nullptr));
    total = -1;
    EXPECT_FALSE(utils::GetDiskSpaceInfo(dir.file("missing"), &total, nullptr, nullptr));
    EXPECT_EQ(-1, total);
}

TEST(System, DescriptorLimit) {
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    const int expected = saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > static_cast<rlim_t>(INT_MAX)
                             ? INT_MAX
                             : static_cast<int>(saved.rlim_cur);
    EXPECT_EQ(expected, utils::GetMaxOpenFdNumber());
    ASSERT_TRUE(utils::SetMaxOpenFdNumber(512));
    EXPECT_EQ(512, utils::GetMaxOpenFdNumber());
    struct rlimit now;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &now));
    EXPECT_EQ(saved.rlim_max, now.rlim_max);
    EXPECT_FALSE(utils::SetMaxOpenFdNumber(-1));
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// What a busy moment left free inside the heap stays resident, out of the
// reach of the trim at the heap's top; the release timer gives it back while
// it runs. (A sanitizer's allocator keeps freed blocks its own way.)
TEST(System, FreeMemoryReleaseGivesTheHeapsFreePagesBack) {
    constexpr size_t kBlock = 4096, kBlocks = 16384;  // 64 MiB in blocks well below the mmap threshold
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = std::malloc(kBlock);
        ASSERT_NE(nullptr, b);
        std::memset(b, 1, kBlock);
    }
    const long held = kvtest::StatusKb("VmRSS");
    // All but the newest go: the free space lies below it.
    for (size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
    EXPECT_GT(kvtest::StatusKb("VmRSS"), held - 16 * 1024);
    {
        const auto release = utils::StartFreeMemoryRelease(20);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::StatusKb("VmRSS") < held - 48 * 1024; }));
    }
    std::free(blocks.back());
}
#endif

TEST(System, CurrentDirectoryAndOverlongPath) {
    const std::string saved = utils::GetCurrentDir();
    ASSERT_FALSE(saved.empty());
    kvtest::TempDir dir;
    ASSERT_TRUE(utils::SetCurrentDir(dir.path()));
    char real[4096];
    ASSERT_NE(nullptr, ::realpath(dir.path().c_str(), real));
    EXPECT_EQ(real, utils::GetCurrentDir());
    EXPECT_FALSE(utils::SetCurrentDir(dir.file("missing")));

    // Walk down until the working directory is 1024 bytes or longer.
    const std::string part(200, 'd');
    while (std::string(real).size() < 1100) {
        ASSERT_TRUE(utils::MakeDirectory(part));
        ASSERT_TRUE(utils::SetCurrentDir(part));
        std::strcat(real, ("/" + part).c_str());
    }
    EXPECT_EQ("", utils::GetCurrentDir());
    ASSERT_TRUE(utils::SetCurrentDir(saved));
}

TEST(SystemMacAddress, NamesOutsideTheInterfaceFolderGiveNothing) {
    for (const char* name : {"", ".", "..", "../../etc/passwd", "a/b", "no-such-iface0"})
        EXPECT_EQ("", utils::GetMacAddress(name)) << name;
}
