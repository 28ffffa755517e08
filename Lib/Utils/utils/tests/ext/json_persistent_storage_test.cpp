#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "kvtest/log_capture.h"
#include "kvtest/kvtest.h"
#include "utils/json_persistent_storage.h"

namespace {

using utils::JsonPersistentStorage;

bool FileExists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader r;
    if (!r.parse(text, v)) ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
    return v;
}

TEST(JsonPersistentStorageTest, GivenNoPath_WhenUpdatingAndSyncing_ThenMemoryOnlyAndNullLockThrows) {
    kvtest::TempDir dir;
    JsonPersistentStorage s;
    JsonPersistentStorage::Lock lock(&s);
    EXPECT_TRUE(lock.GetRoot().isNull());
    EXPECT_TRUE(lock.Update());
    EXPECT_TRUE(lock.Sync());
    try {
        JsonPersistentStorage::Lock bad(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to lock JsonPersistentStorage: storage pointer is NULL!");
    }
}

TEST(JsonPersistentStorageTest, GivenPathAndSuffix_WhenSynced_ThenFileIsPrivateAndNoTempRemains) {
    kvtest::TempDir dir;
    const std::string path = dir.file("store.json");
    for (const std::string suffix : {".tmp", ""}) {
        JsonPersistentStorage s;
        JsonPersistentStorage::Lock lock(&s);
        lock.SetPathToStorageFile(path, suffix);
        EXPECT_FALSE(lock.Update());  // missing file: document unchanged
        EXPECT_TRUE(lock.GetRoot().isNull());
        lock.GetRoot()["cameras"][0]["name"] = "gate";
        ASSERT_TRUE(lock.Sync());
        EXPECT_FALSE(FileExists(path + ".tmp"));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Parse(kvtest::ReadFile(path))["cameras"][0]["name"].asString(), "gate");
        unlink(path.c_str());
    }
}

TEST(JsonPersistentStorageTest, GivenCommentedFile_WhenUpdatedAndSynced_ThenCommentsSurvive) {
    kvtest::TempDir dir;
    const std::string path = dir.file("c.json");
    kvtest::WriteFile(path, "{\n  // the main gate\n  \"gate\" : 1\n}\n");
    JsonPersistentStorage s;
    JsonPersistentStorage::Lock lock(&s);
    lock.SetPathToStorageFile(path, ".tmp");
    ASSERT_TRUE(lock.Update());
    EXPECT_EQ(lock.GetRoot()["gate"].asInt(), 1);
    ASSERT_TRUE(lock.Sync());
    EXPECT_NE(kvtest::ReadFile(path).find("// the main gate"), std::string::npos);
}

TEST(JsonPersistentStorageTest, GivenMalformedFiles_WhenUpdated_ThenGoodDocumentStaysAndIsWrittenBack) {
    kvtest::TempDir dir;
    const std::string path = dir.file("s.json");
    kvtest::LogCapture log({"utils"});
    JsonPersistentStorage s;
    JsonPersistentStorage::Lock lock(&s);
    lock.SetPathToStorageFile(path, ".tmp");
    EXPECT_FALSE(lock.Update());
    EXPECT_TRUE(log.Contains("<utils::json_persistent_storage> failed to read file: " + path));
    lock.GetRoot()["good"] = true;
    ASSERT_TRUE(lock.Sync());
    const std::string good = kvtest::ReadFile(path);
    for (const std::string& bad : {std::string("{"), good.substr(0, good.size() / 2), std::string("\x01\xff garbage"),
                                  std::string("")}) {
        kvtest::WriteFile(path, bad);
        EXPECT_FALSE(lock.Update()) << bad;
        EXPECT_TRUE(log.Contains("<utils::json_persistent_storage> failed to parse JSON file: " + path + ": "));
        EXPECT_TRUE(lock.GetRoot()["good"].asBool()) << bad;
        ASSERT_TRUE(lock.Sync());
        EXPECT_EQ(Parse(kvtest::ReadFile(path)), lock.GetRoot());
    }
}

TEST(JsonPersistentStorageTest, GivenDiskFull_WhenSyncing_ThenFalseAndOldFileKept) {
    kvtest::TempDir dir;
    const std::string path = dir.file("full.json");
    JsonPersistentStorage s;
    JsonPersistentStorage::Lock lock(&s);
    lock.SetPathToStorageFile(path, ".tmp");
    lock.GetRoot()["v"] = 1;
    ASSERT_TRUE(lock.Sync());
    const std::string before = kvtest::ReadFile(path);

    lock.GetRoot()["big"] = std::string(64 * 1024, 'x');
    // A file size limit stands in for a full disk: writes fail with EFBIG.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool synced = lock.Sync();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(synced);
    EXPECT_EQ(kvtest::ReadFile(path), before);
    EXPECT_FALSE(FileExists(path + ".tmp"));

    // A directory that cannot be written: the temp file cannot be created.
    JsonPersistentStorage s2;
    JsonPersistentStorage::Lock lock2(&s2);
    lock2.SetPathToStorageFile(dir.file("no/such/dir/x.json"), ".tmp");
    lock2.GetRoot()["v"] = 2;
    EXPECT_FALSE(lock2.Sync());
}

TEST(JsonPersistentStorageTest, GivenKillDuringSync_WhenFileIsRead_ThenItIsAlwaysOneWholeDocument) {
    kvtest::TempDir dir;
    const std::string path = dir.file("crash.json");
    {
        JsonPersistentStorage s;
        JsonPersistentStorage::Lock lock(&s);
        lock.SetPathToStorageFile(path, ".tmp");
        lock.GetRoot()["generation"] = 0;
        ASSERT_TRUE(lock.Sync());
    }
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            JsonPersistentStorage s;
            JsonPersistentStorage::Lock lock(&s);
            lock.SetPathToStorageFile(path, ".tmp");
            for (int g = 1;; ++g) {
                lock.GetRoot()["generation"] = g;
                lock.GetRoot()["payload"] = std::string(static_cast<std::size_t>(1000 * (g % 50)), 'p');
                lock.Sync();
            }
        }
        // Let the child get some syncs done (the file changes), then kill it
        // wherever it is.
        const std::string start = kvtest::ReadFile(path);
        kvtest::WaitUntil([&] { return kvtest::ReadFile(path) != start; }, std::chrono::seconds(5),
                          std::chrono::milliseconds(round % 5));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const Json::Value v = Parse(kvtest::ReadFile(path));
        EXPECT_TRUE(v["generation"].isInt());
        if (v.isMember("payload")) {
            EXPECT_EQ(v["payload"].asString().size(), static_cast<std::size_t>(1000 * (v["generation"].asInt() % 50)));
        }
    }
}

TEST(JsonPersistentStorageTest, GivenNestedLocks_WhenAnotherThreadLocks_ThenItWaitsForTheOutermost) {
    JsonPersistentStorage s;
    std::atomic<bool> got(false);
    std::thread other;
    {
        JsonPersistentStorage::Lock outer(&s);
        {
            JsonPersistentStorage::Lock inner(&s);  // same thread: no deadlock
            inner.GetRoot()["x"] = 1;
        }
        other = std::thread([&] {
            JsonPersistentStorage::Lock l(&s);
            got = true;
        });
        // The other thread cannot get in while the outer lock lives.
        EXPECT_FALSE(kvtest::WaitUntil([&] { return got.load(); }, std::chrono::milliseconds(100)));
    }
    other.join();
    EXPECT_TRUE(got);
}

}  // namespace
