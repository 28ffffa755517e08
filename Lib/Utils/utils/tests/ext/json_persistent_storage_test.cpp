#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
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

// What happens to the file between this storage's read and its next write,
// and whether that version is kept beside it before the write.
TEST(JsonPersistentStorageTest, GivenTheFileChangedSinceItWasRead_WhenSynced_ThenThatVersionIsKeptBesideIt) {
    const std::string original = "{\n  \"gate\" : 1\n}\n";
    using Between = std::function<void(const std::string&, JsonPersistentStorage::Lock&)>;
    auto write = [](const char* text) {
        return [text](const std::string& p, JsonPersistentStorage::Lock&) { kvtest::WriteFile(p, text); };
    };
    struct Case {
        const char* what;
        bool read;        // the storage reads the file first
        Between between;  // what the file goes through then
        const char* kept; // the version kept, or null
    } cases[] = {
        {"untouched", true, [](const std::string&, JsonPersistentStorage::Lock&) {}, nullptr},
        {"rewritten with the same bytes", true, write("{\n  \"gate\" : 1\n}\n"), nullptr},
        {"removed", true, [](const std::string& p, JsonPersistentStorage::Lock&) { unlink(p.c_str()); }, nullptr},
        {"edited, same size", true, write("{\n  \"gate\" : 2\n}\n"), "{\n  \"gate\" : 2\n}\n"},
        {"edited, longer", true, write(R"({"gate": 1, "yard": 2})"), R"({"gate": 1, "yard": 2})"},
        {"edited, then read again", true,
         [](const std::string& p, JsonPersistentStorage::Lock& l) {
             kvtest::WriteFile(p, R"({"gate": 5})");
             ASSERT_TRUE(l.Update());
         },
         nullptr},
        {"broken by an edit that a read refused", true,
         [](const std::string& p, JsonPersistentStorage::Lock& l) {
             kvtest::WriteFile(p, R"({"gate": )");
             EXPECT_FALSE(l.Update());
         },
         R"({"gate": )"},
        {"never read", false, [](const std::string&, JsonPersistentStorage::Lock&) {}, "{\n  \"gate\" : 1\n}\n"},
    };
    for (const Case& c : cases) {
        kvtest::TempDir dir;
        const std::string path = dir.file("camcored.config");
        kvtest::WriteFile(path, original);
        kvtest::LogCapture log({"utils"});
        JsonPersistentStorage s;
        JsonPersistentStorage::Lock lock(&s);
        lock.SetPathToStorageFile(path, ".tmp");
        if (c.read) {
            ASSERT_TRUE(lock.Update()) << c.what;
        }
        c.between(path, lock);
        lock.GetRoot()["gate"] = 3;
        ASSERT_TRUE(lock.Sync()) << c.what;
        EXPECT_EQ(3, Parse(kvtest::ReadFile(path))["gate"].asInt()) << c.what;
        const std::vector<std::string> kept = kvtest::FilesIn(dir.path(), "");
        std::vector<std::string> copies;
        for (const std::string& name : kept)
            if (name.find("camcored.config.edited-") == 0) copies.push_back(name);
        if (!c.kept) {
            EXPECT_TRUE(copies.empty()) << c.what << ": " << ::testing::PrintToString(copies);
            EXPECT_EQ(0u, log.Count("kept in")) << c.what;
            continue;
        }
        ASSERT_EQ(1u, copies.size()) << c.what << ": " << ::testing::PrintToString(kept);
        const std::string copy = dir.file(copies[0]);
        EXPECT_EQ(c.kept, kvtest::ReadFile(copy)) << c.what;
        struct stat st;
        ASSERT_EQ(0, stat(copy.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << c.what;
        EXPECT_EQ(1u, log.Count("kept in " + copy)) << c.what;
        // The written file is the one seen now: the next write keeps nothing.
        ASSERT_TRUE(lock.Sync());
        EXPECT_EQ(1u, log.Count("kept in")) << c.what;
    }
}

TEST(JsonPersistentStorageTest, GivenTwoEditsInOneSecond_WhenSyncedAfterEach_ThenBothAreKeptUnderTheirOwnNames) {
    kvtest::TempDir dir;
    const std::string path = dir.file("c.json");
    JsonPersistentStorage s;
    JsonPersistentStorage::Lock lock(&s);
    lock.SetPathToStorageFile(path, ".tmp");
    lock.GetRoot()["v"] = 0;
    ASSERT_TRUE(lock.Sync());
    for (const char* edit : {"{\"v\": 1}", "{\"v\": 2}"}) {
        kvtest::WriteFile(path, edit);
        ASSERT_TRUE(lock.Sync());
    }
    std::vector<std::string> texts;
    for (const std::string& name : kvtest::FilesIn(dir.path(), ""))
        if (name.find("c.json.edited-") == 0) texts.push_back(kvtest::ReadFile(dir.file(name)));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::string>{"{\"v\": 1}", "{\"v\": 2}"}), texts);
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
