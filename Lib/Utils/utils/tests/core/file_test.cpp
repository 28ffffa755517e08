#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kvtest/kvtest.h"
#include "utils/file.h"
#include "utils/system.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void SetMtime(const std::string& path, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, ::utimes(path.c_str(), tv));
}

}  // namespace

TEST(File, OpenModesCreateOrFail) {
    kvtest::TempDir dir;
    struct Case {
        unsigned mode;
        bool opens;
    };
    for (const Case& c : {Case{1, true}, Case{5, true}, Case{2, false}, Case{4, false}, Case{6, false}}) {
        const std::string path = dir.file("m" + std::to_string(c.mode));
        utils::File f;
        EXPECT_EQ(c.opens, f.Open(path, c.mode)) << c.mode;
        EXPECT_EQ(c.opens, f.IsOpen()) << c.mode;
        EXPECT_EQ(c.opens, Exists(path)) << c.mode;
        if (c.opens) {
            EXPECT_EQ(0u, ModeOf(path) & 007) << "created files give others no access";
        } else {
            EXPECT_EQ(ENOENT, errno);
        }
    }

    const std::string missing = dir.file("missing");
    try {
        utils::File f(missing, utils::File::kRead);
        FAIL() << "no exception";
    } catch (const utils::OpenFileError& e) {
        const std::string text = e.what();
        const std::string sys = std::strerror(ENOENT);
        EXPECT_EQ(0u, text.find(sys)) << text;
        EXPECT_EQ(": " + missing, text.substr(text.size() - missing.size() - 2)) << text;
        EXPECT_EQ(ENOENT, e.OpenErrno());
        EXPECT_EQ(ENOENT, e.Errno());
    }
    EXPECT_NO_THROW(utils::File(missing, utils::File::kCreate | utils::File::kWrite));
}

TEST(File, ReadWriteSeekClear) {
    kvtest::TempDir dir;
    const std::string path = dir.file("data");
    utils::File f(path, utils::File::kCreate | utils::File::kRead | utils::File::kWrite);
    const std::string data = "0123456789abcdefghijklmnopqrst";  // 30 bytes
    EXPECT_EQ(30, f.WriteAll(data));
    EXPECT_EQ(30, f.Seek(0, utils::File::kEnd));
    EXPECT_EQ(0, f.Seek(0, utils::File::kBegin));
    char buf[100];
    EXPECT_EQ(10, f.Read(buf, 10));
    EXPECT_EQ(15, f.Seek(5, utils::File::kCurrent));
    EXPECT_EQ(15, f.ReadAll(buf, 100));
    EXPECT_EQ("fghijklmnopqrst", std::string(buf, 15));
    EXPECT_EQ(0, f.Read(buf, 100));
    EXPECT_EQ(30, f.Tell());
    EXPECT_TRUE(f.Clear());
    EXPECT_EQ(30, f.Tell());
    EXPECT_EQ(0, f.Seek(0, utils::File::kEnd));
    EXPECT_TRUE(f.Sync());
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    f.Close();
    EXPECT_EQ(-1, f.Read(buf, 1));

    ASSERT_TRUE(utils::WriteFile(path, "abc"));
    ASSERT_TRUE(f.Open(path, utils::File::kWrite | utils::File::kAppend));
    EXPECT_EQ(0, f.Seek(0, utils::File::kBegin));
    EXPECT_EQ(3, f.Write(std::string("def")));
    ASSERT_TRUE(f.Open(path, utils::File::kRead));  // closes the first descriptor
    EXPECT_EQ(6, f.ReadAll(buf, sizeof(buf)));
    EXPECT_EQ("abcdef", std::string(buf, 6));
    ASSERT_TRUE(f.Open(path, utils::File::kWrite | utils::File::kTruncate));
    EXPECT_EQ(0, f.Seek(0, utils::File::kEnd));
}

// The lock is the flock(1) kind: another process sees it and the reverse.
TEST(File, LockAgainstFlockCommand) {
    const std::string flock = kvtest::FindProgram("flock");
    ASSERT_FALSE(flock.empty()) << "flock (util-linux) is required";
    kvtest::TempDir dir;
    const std::string path = dir.file("lockfile");
    utils::File f(path, utils::File::kCreate | utils::File::kRead | utils::File::kWrite);

    ASSERT_TRUE(f.Lock(true, true));
    EXPECT_EQ(1, kvtest::Run({flock, "-n", "-E", "1", path, "true"}));
    EXPECT_EQ(1, kvtest::Run({flock, "-n", "-s", "-E", "1", path, "true"}));
    ASSERT_TRUE(f.Unlock());
    EXPECT_EQ(0, kvtest::Run({flock, "-n", "-E", "1", path, "true"}));

    // Another process holds a shared lock: shared works, exclusive does not.
    const std::string ready = dir.file("ready");
    {
        kvtest::Process holder({flock, "-s", path, "sh", "-c", "touch " + ready + " && exec sleep 600"});
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Exists(ready); }));
        EXPECT_TRUE(f.Lock(false, true));
        EXPECT_TRUE(f.Unlock());
        EXPECT_FALSE(f.Lock(true, true));
        EXPECT_EQ(EWOULDBLOCK, errno);
    }
    // The holder is gone: a blocking exclusive lock is granted.
    EXPECT_TRUE(f.Lock(true, false));
    EXPECT_TRUE(f.Unlock());
}

TEST(File, WholeFileReadAndWrite) {
    kvtest::TempDir dir;
    const std::string path = dir.file("whole");
    ASSERT_TRUE(utils::WriteFile(path, "a much longer first content"));
    ASSERT_TRUE(utils::WriteFile(path, "short"));
    std::string s = "old";
    ASSERT_TRUE(utils::ReadFile(path, &s));
    EXPECT_EQ("short", s);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(utils::ReadFile(path, &bytes));
    EXPECT_EQ(5u, bytes.size());
    std::vector<char> chars;
    ASSERT_TRUE(utils::ReadFile(path, &chars));
    EXPECT_EQ("short", std::string(chars.begin(), chars.end()));

    ASSERT_TRUE(utils::WriteFile(path, ""));
    s = "old";
    ASSERT_TRUE(utils::ReadFile(path, &s));
    EXPECT_EQ("", s);

    s = "untouched";
    EXPECT_FALSE(utils::ReadFile(dir.file("missing"), &s));
    EXPECT_EQ("untouched", s);
    EXPECT_FALSE(utils::ReadFile(dir.path(), &s));  // a directory is no file
    EXPECT_FALSE(utils::WriteFile(dir.file("no/such/dir/file"), "x"));
    EXPECT_FALSE(Exists(dir.file("no")));
    const std::string tooLong(5000, 'n');
    EXPECT_FALSE(utils::WriteFile(dir.file(tooLong), "x"));
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_FALSE(utils::ReadFile(dir.file(tooLong), &s));

    // Binary content of every byte value survives the round trip.
    std::string binary;
    for (int i = 0; i < 256 * 64; ++i) binary.push_back(static_cast<char>(i));
    ASSERT_TRUE(utils::WriteFile(path, binary));
    ASSERT_TRUE(utils::ReadFile(path, &s));
    EXPECT_TRUE(s == binary);
    EXPECT_EQ(0u, ModeOf(path) & 007);
}

// Permission errors as an unprivileged user: false, and nothing on disk
// changes. The modes refuse the owner as well as others, so that an
// ordinary user's run, whose files these are, meets them as root's run does
// as nobody.
TEST(File, PermissionErrorsChangeNothing) {
    kvtest::TempDir dir;
    const std::string locked = dir.file("locked");
    ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
    const std::string secret = locked + "/secret";
    kvtest::WriteFile(secret, "secret");
    ASSERT_EQ(0, ::chmod(secret.c_str(), 0000));
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0555));
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    struct Unlock {
        std::string locked, secret;
        ~Unlock() {  // so that the folder can be read back and removed
            ::chmod(locked.c_str(), 0755);
            ::chmod(secret.c_str(), 0600);
        }
    } unlock{locked, secret};

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        int failures = 0;
        std::string s = "keep";
        if (utils::ReadFile(secret, &s) || s != "keep" || errno != EACCES) failures |= 1;
        if (utils::WriteFile(secret, "changed")) failures |= 2;
        if (utils::WriteFile(locked + "/new", "x")) failures |= 4;
        if (utils::Remove(secret) || utils::RemoveAll(locked)) failures |= 8;
        if (utils::MakeDirectory(locked + "/sub")) failures |= 16;
        if (utils::RenameFile(secret, locked + "/moved")) failures |= 32;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    ASSERT_EQ(0, ::chmod(secret.c_str(), 0600));
    EXPECT_EQ("secret", kvtest::ReadFile(secret));
    std::vector<std::string> names;
    ASSERT_TRUE(utils::GetDirectoryContents(locked, &names));
    EXPECT_EQ(std::vector<std::string>{"secret"}, names);
}

TEST(Directories, RemoveListMakeRename) {
    kvtest::TempDir dir;
    const std::string d = dir.file("d");
    ASSERT_TRUE(utils::MakeDirectory(d));
    EXPECT_EQ(0u, ModeOf(d) & 007);
    EXPECT_FALSE(utils::MakeDirectory(d));
    EXPECT_FALSE(utils::MakeDirectory(dir.file("x/y")));

    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(utils::GetDirectoryContents(d, &names));
    EXPECT_TRUE(names.empty());
    names = {"stale"};
    EXPECT_FALSE(utils::GetDirectoryContents(dir.file("missing"), &names));
    EXPECT_TRUE(names.empty());

    ASSERT_TRUE(utils::MakeDirectory(d + "/sub"));
    kvtest::WriteFile(d + "/sub/f", "1");
    kvtest::WriteFile(d + "/g", "2");
    ASSERT_TRUE(utils::GetDirectoryContents(d, &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"g", "sub"}), names);

    EXPECT_FALSE(utils::Remove(d));
    EXPECT_TRUE(Exists(d + "/g"));
    ASSERT_EQ(0, ::mkfifo((d + "/fifo").c_str(), 0600));
    EXPECT_FALSE(utils::Remove(d + "/fifo"));
    ::unlink((d + "/fifo").c_str());
    EXPECT_TRUE(utils::RemoveAll(d));
    EXPECT_FALSE(Exists(d));
    EXPECT_FALSE(utils::RemoveAll(d));
    EXPECT_FALSE(utils::Remove(d));

    kvtest::WriteFile(dir.file("a"), "a");
    kvtest::WriteFile(dir.file("b"), "b");
    ASSERT_TRUE(utils::RenameFile(dir.file("a"), dir.file("b")));
    EXPECT_EQ("a", kvtest::ReadFile(dir.file("b")));
    EXPECT_FALSE(utils::RenameFile(dir.file("a"), dir.file("c")));
    EXPECT_TRUE(utils::Remove(dir.file("b")));
}

// A link inside the tree (or the tree given as a link) is removed, never followed.
TEST(Directories, RemoveAllDoesNotFollowLinks) {
    kvtest::TempDir dir;
    const std::string outside = dir.file("outside");
    ASSERT_TRUE(utils::MakeDirectory(outside));
    kvtest::WriteFile(outside + "/keep", "keep");
    const std::string tree = dir.file("tree");
    ASSERT_TRUE(utils::MakeDirectory(tree));
    ASSERT_TRUE(utils::MakeDirectory(tree + "/deep"));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (tree + "/deep/dirlink").c_str()));
    ASSERT_EQ(0, ::symlink((outside + "/keep").c_str(), (tree + "/filelink").c_str()));
    ASSERT_EQ(0, ::symlink("/nonexistent", (tree + "/dangling").c_str()));

    EXPECT_TRUE(utils::RemoveAll(tree));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ("keep", kvtest::ReadFile(outside + "/keep"));

    const std::string link = dir.file("link");
    ASSERT_EQ(0, ::symlink(outside.c_str(), link.c_str()));
    EXPECT_TRUE(utils::RemoveAll(link + "/"));
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ("keep", kvtest::ReadFile(outside + "/keep"));
}

TEST(Directories, DirReaderStates) {
    kvtest::TempDir dir;
    utils::DirReader r(dir.path());
    std::vector<std::string> seen;
    EXPECT_EQ(utils::DirReader::kEntry, r.Next());
    seen.push_back(r.GetEntry().name);
    EXPECT_EQ(utils::DirReader::kEntry, r.Next());
    seen.push_back(r.GetEntry().name);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{".", ".."}), seen);
    EXPECT_EQ(utils::DirReader::kEnd, r.Next());
    EXPECT_EQ(utils::DirReader::kNoEntries, r.Next());
    EXPECT_EQ(utils::DirReader::kNoEntries, r.Next());

    utils::DirReader missing(dir.file("missing"));
    EXPECT_EQ(utils::DirReader::kNoEntries, missing.Next());
    EXPECT_EQ(utils::DirReader::kNoEntries, missing.Next());
}

TEST(Directories, StatusAndRotation) {
    kvtest::TempDir dir;
    utils::Status st{};
    kvtest::WriteFile(dir.file("f"), "12345");
    SetMtime(dir.file("f"), 1000000);
    ASSERT_TRUE(utils::GetStatus(dir.file("f"), &st));
    EXPECT_EQ(utils::Status::kRegular, st.type);
    EXPECT_EQ(5, st.size);
    EXPECT_EQ(1000000, st.mtime);
    EXPECT_EQ(1000000, st.atime);
    ASSERT_TRUE(utils::GetStatus(dir.path(), &st));
    EXPECT_EQ(utils::Status::kDirectory, st.type);
    ASSERT_TRUE(utils::GetStatus("/dev/null", &st));
    EXPECT_EQ(utils::Status::kOther, st.type);
    st.size = 77;
    EXPECT_FALSE(utils::GetStatus(dir.file("missing"), &st));
    EXPECT_EQ(77, st.size);

    const std::string rot = dir.file("rot");
    ASSERT_TRUE(utils::MakeDirectory(rot));
    ASSERT_TRUE(utils::MakeDirectory(rot + "/subdir"));
    SetMtime(rot + "/subdir", 100);
    const char* names[] = {"new", "old", "mid"};
    const time_t times[] = {3000, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        kvtest::WriteFile(rot + "/" + names[i], names[i]);
        SetMtime(rot + "/" + names[i], times[i]);
    }
    utils::RotateFilesByLastModifTime(rot, 2);
    std::vector<std::string> left;
    ASSERT_TRUE(utils::GetDirectoryContents(rot, &left));
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"mid", "new", "subdir"}), left);
    utils::RotateFilesByLastModifTime(rot, 0);
    ASSERT_TRUE(utils::GetDirectoryContents(rot, &left));
    EXPECT_EQ(std::vector<std::string>{"subdir"}, left);
    utils::RotateFilesByLastModifTime(dir.file("missing"), 0);
}

TEST(Paths, StringFunctions) {
    struct Two {
        std::string in, out;
    };
    for (const Two& c : {Two{"/a/b//", "b"}, Two{"///", "/"}, Two{"", ""}, Two{"name", "name"}, Two{"/x", "x"}})
        EXPECT_EQ(c.out, utils::Basename(c.in)) << c.in;
    struct Join {
        std::string a, b, out;
    };
    for (const Join& c : {Join{"a/", "/b", "a/b"}, Join{"a", "b", "a/b"}, Join{"/", "/b", "/b"}, Join{"", "b", "b"},
                          Join{"a", "", "a"}, Join{"a/", "b", "a/b"}, Join{"a", "/b", "a/b"}, Join{"a//", "//b", "a//b"}})
        EXPECT_EQ(c.out, utils::JoinPath(c.a, c.b)) << c.a << " + " << c.b;
    const size_t npos = std::string::npos;
    struct Pos {
        std::string in;
        size_t ext, name;
    };
    for (const Pos& c : {Pos{"dir.d/file", npos, 6}, Pos{"/x/.hidden", npos, 3}, Pos{"a.tar.gz", 5, 0},
                         Pos{"/x/a.b", 4, 3}, Pos{"", npos, npos}, Pos{"dir/", npos, npos}, Pos{"a.", 1, 0}})
    {
        EXPECT_EQ(c.ext, utils::GetExtension(c.in)) << c.in;
        EXPECT_EQ(c.name, utils::GetFilename(c.in)) << c.in;
    }
    EXPECT_EQ("/a/b/", utils::NormalizePathSeparators("//a///b/"));
    std::string p = "/a//";
    utils::RemoveTrailingSeparators(&p);
    EXPECT_EQ("/a", p);
    p = "///";
    utils::RemoveTrailingSeparators(&p);
    EXPECT_EQ("", p);

    const std::string exeDir = utils::GetProgramExeDir();
    ASSERT_FALSE(exeDir.empty());
    EXPECT_EQ('/', exeDir.back());
    EXPECT_EQ(exeDir + "etc/a.conf", utils::ExpandPath(":etc/a.conf"));
    EXPECT_EQ(exeDir + "etc/a.conf", utils::ExpandPath(":/etc/a.conf"));
    EXPECT_EQ(exeDir, utils::ExpandPath(":"));
    EXPECT_EQ("~/x", utils::ExpandPath("~/x"));
    EXPECT_EQ("$HOME/x", utils::ExpandPath("$HOME/x"));
    EXPECT_EQ("a:b", utils::ExpandPath("a:b"));
    EXPECT_EQ(exeDir + "etc/a.conf", utils::NormalizePath(":etc//a.conf"));
    EXPECT_FALSE(utils::GetDevNumbers("/").has_value());
}
