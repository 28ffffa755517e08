// The untraced file layer on its own, as the logging library uses it.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "kvtest/kvtest.h"
#include "utils/file_ops.h"

namespace {

bool FileOpsExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(FileOps, PathHelpers) {
    using namespace utils;
    EXPECT_EQ("b", Basename("/a/b//"));
    EXPECT_EQ("/", Basename("///"));
    EXPECT_EQ("", Basename(""));
    EXPECT_EQ("a/b", JoinPath("a/", "/b"));
    EXPECT_EQ("a/b", JoinPath("a", "b"));
    EXPECT_EQ("/b", JoinPath("/", "/b"));
    EXPECT_EQ("b", JoinPath("", "b"));
    EXPECT_EQ(std::string::npos, GetExtension("dir.d/file"));
    EXPECT_EQ(std::string::npos, GetExtension("/x/.hidden"));
    EXPECT_EQ(5u, GetExtension("a.tar.gz"));
    EXPECT_EQ(3u, GetFilename("/a/b"));
    EXPECT_EQ(std::string::npos, GetFilename("/a/"));
}

TEST(FileOps, OpenErrorNamesTheCauseAndThePath) {
    kvtest::TempDir dir;
    const std::string missing = dir.file("none/x");
    try {
        utils::file_ops::File file(missing, utils::file_ops::File::kRead);
        FAIL() << "no exception";
    } catch (const utils::OpenFileError& e) {
        EXPECT_EQ(std::string("No such file or directory: ") + missing, e.what());
        EXPECT_EQ(ENOENT, e.OpenErrno());
    }
    const std::string path = dir.file("f");
    EXPECT_TRUE(utils::file_ops::WriteFile(path, "hello"));
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 007) << "created files give others no access";
    std::string text = "untouched";
    EXPECT_FALSE(utils::file_ops::ReadFile(missing, &text));
    EXPECT_EQ("untouched", text);
    EXPECT_TRUE(utils::file_ops::ReadFile(path, &text));
    EXPECT_EQ("hello", text);
    std::vector<std::string> names;
    EXPECT_TRUE(utils::GetDirectoryContents(dir.path(), &names));
    EXPECT_EQ(std::vector<std::string>{"f"}, names);
    EXPECT_TRUE(utils::RemoveAll(dir.path()));
    EXPECT_FALSE(utils::GetDirectoryContents(dir.path(), &names));
    ::mkdir(dir.path().c_str(), 0700);  // for TempDir's own cleanup
}

TEST(FileOps, RotateByModificationTimeRemovesOnlyTheOldestRegularFiles) {
    kvtest::TempDir dir;
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir.file("f" + std::to_string(i));
        kvtest::WriteFile(path, "x");
        timeval times[2] = {{1000000 + i * 10, 0}, {1000000 + i * 10, 0}};
        ASSERT_EQ(0, ::utimes(path.c_str(), times));
    }
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0700));
    timeval old[2] = {{1, 0}, {1, 0}};
    ::utimes(dir.file("sub").c_str(), old);
    utils::RotateFilesByLastModifTime(dir.path(), 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i >= 3, FileOpsExists(dir.file("f" + std::to_string(i)))) << i;
    EXPECT_TRUE(FileOpsExists(dir.file("sub")));
}

}  // namespace

TEST(FileOps, DurableWriteReplacesWholeOrNothing) {
    kvtest::TempDir dir;
    const std::string path = dir.file("camcored.config");
    kvtest::WriteFile(path, "old");
    ::chmod(path.c_str(), 0644);
    std::string error;
    ASSERT_TRUE(utils::file_ops::WriteFileDurably(path, "new", "", &error)) << error;
    EXPECT_EQ("new", kvtest::ReadFile(path));
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_NE(0, ::access((path + ".tmp").c_str(), F_OK));
    // A temporary file that cannot be made (its folder is missing): the old
    // file stays and the error names the step.
    EXPECT_FALSE(utils::file_ops::WriteFileDurably(path, "lost", dir.file("missing/x.tmp"), &error));
    EXPECT_EQ("new", kvtest::ReadFile(path));
    EXPECT_NE(std::string::npos, error.find("open ")) << error;
    // A target that cannot be replaced (a folder): nothing is left behind.
    ::mkdir(dir.file("folder").c_str(), 0700);
    ::mkdir(dir.file("folder/sub").c_str(), 0700);
    EXPECT_FALSE(utils::file_ops::WriteFileDurably(dir.file("folder"), "x", "", &error));
    EXPECT_NE(0, ::access(dir.file("folder.tmp").c_str(), F_OK));
}
