// The older process, pipe, daemon, parser, list, hash, cipher, library and
// UDP sender classes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/legacy/crypto.h"
#include "utils/legacy/parsers.h"
#include "utils/legacy/process.h"

TEST(LegacyProcess, LaunchWaitKill) {
    kvtest::TempDir dir;
    std::string out = dir.file("out");
    // The child gets no blocked signals and no descriptors beyond 0-2.
    int keep = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    CProcessHandle h = CProcess::launch(
        "sh", {"-c", "grep SigBlk /proc/self/status > " + out + "; ls /proc/self/fd | wc -l >> " + out + "; exit 3"});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(keep);
    int status = CProcess::wait(h);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(3, WEXITSTATUS(status));
    std::string text = kvtest::ReadFile(out);
    EXPECT_NE(std::string::npos, text.find("SigBlk:\t0000000000000000")) << text;
    // sh's 0, 1, 2 plus the one ls opens for /proc/self/fd.
    EXPECT_NE(std::string::npos, text.find("\n4\n")) << text;

    CProcessHandle bad = CProcess::launch("/nonexistent/program", {});
    status = bad.wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(72, WEXITSTATUS(status));
    EXPECT_THROW(bad.wait(), std::runtime_error);

    CProcessHandle sleeper = CProcess::launch("sleep", {"30"});
    CProcess::kill(sleeper.id());
    status = sleeper.wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGKILL, WTERMSIG(status));
    try {
        CProcess::kill(sleeper.id());  // reaped: no such process any more
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Process not found", e.what());
    }
    EXPECT_EQ(::getpid(), CProcess::id());
}

TEST(LegacyProcess, FifoBetweenTwoThreads) {
    kvtest::TempDir dir;
    std::string path = dir.file("fifo");
    std::string got;
    std::thread reader([&] {
        CFifoReadWrite r;
        ASSERT_TRUE(r.OpenRead(path.c_str()));
        char buf[16] = {};
        ASSERT_TRUE(r.Read(buf, sizeof(buf) - 1));
        got = buf;
        EXPECT_FALSE(r.Read(buf, sizeof(buf)));  // writer closed
        r.Close();
    });
    CFifoReadWrite w;
    ASSERT_TRUE(w.OpenWrite(path.c_str()));
    EXPECT_TRUE(w.Write("hello", 5));
    w.Close();
    reader.join();
    EXPECT_EQ("hello", got);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(LegacyDaemon, PidFileCommands) {
    kvtest::TempDir dir;
    std::string folder = dir.path() + "/";
    CInitDaemon d;
    int pid = -5;
    EXPECT_EQ(0, d.Start("stop", std::string(65, 'n').c_str(), &pid, folder.c_str()));
    EXPECT_EQ(0, d.Start("stop", "kvd", &pid, folder.c_str()));  // no pid file
    kvtest::WriteFile(folder + "kvd.pid", "4242\n");
    EXPECT_EQ(3, d.Start("STOP", "kvd", &pid, folder.c_str()));
    EXPECT_EQ(4242, pid);
    EXPECT_EQ(4, d.Start("restart", "kvd", &pid, folder.c_str()));
    EXPECT_EQ(0, d.Start("status", "kvd", &pid, folder.c_str()));
    EXPECT_EQ(4242, pid);
    // A pid file naming a live process refuses the start and stays.
    kvtest::WriteFile(folder + "kvd.pid", std::to_string(::getpid()) + "\n");
    EXPECT_EQ(0, d.Start("start", "kvd", &pid, folder.c_str()));
    EXPECT_EQ(std::to_string(::getpid()) + "\n", kvtest::ReadFile(folder + "kvd.pid"));
}

TEST(LegacyDaemon, GivenStalePidFile_WhenStarted_ThenDaemonRecordsItselfAndStopRemovesTheFile) {
    kvtest::TempDir dir;
    std::string folder = dir.path() + "/";
    std::string pidFile = folder + "kvd.pid";
    std::string marker = folder + "marker";
    kvtest::WriteFile(pidFile, "999999\n");  // no such process
    pid_t child = ::fork();
    if (child == 0) {
        CInitDaemon d;
        int pid = 0;
        int rc = d.Start(nullptr, "kvd", &pid, folder.c_str());
        if (rc == 2) {  // the daemon
            int fd = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0644);
            std::string me = std::to_string(::getpid()) + "\n";
            if (fd >= 0) {
                (void)!::write(fd, me.data(), me.size());
                ::close(fd);
            }
            // Wait until the test has read the pid file, then clean up.
            while (::access((folder + "go").c_str(), F_OK) != 0) ::usleep(1000);
            d.Stop();
            ::_exit(0);
        }
        ::_exit(rc == 1 ? 0 : 10 + rc);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !kvtest::ReadFile(marker).empty(); }));
    EXPECT_EQ(kvtest::ReadFile(marker), kvtest::ReadFile(pidFile));
    kvtest::WriteFile(folder + "go", "");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::access(pidFile.c_str(), F_OK) != 0; }));
}

TEST(LegacyParsers, CharBufferParser) {
    const char head[] = "HTTP/1.1 200 OK\r\ncontent-length: 42\r\n\r\n";
    int end = static_cast<int>(std::strlen(head));
    int at = CCharBufferParser::FindString(head, 0, end, "Content-Length:");
    EXPECT_EQ(17, at);
    EXPECT_EQ(-1, CCharBufferParser::FindString(head, 0, 5, "Content-Length:"));
    EXPECT_EQ(-1, CCharBufferParser::FindString(head, 0, end, ""));
    EXPECT_EQ(42u, CCharBufferParser::HexStringToDword("42", 0, 2));
    EXPECT_EQ(0xFFFFFFFFu, CCharBufferParser::HexStringToDword(head, 0, 64));
    EXPECT_EQ(-1, CCharBufferParser::HexStringToInt(head, 0, 0));
    EXPECT_EQ(42, CCharBufferParser::HexStringToInt(head, at + 15, 3));
    EXPECT_EQ(12345678901LL, CCharBufferParser::HexStringToInt64("12345678901", 0, 11));
}

TEST(LegacyParsers, CommandLine) {
    const char* argv[] = {"prog", "a", "--port", "80", "81", "--verbose", "-x", "--name"};
    CCommandLineParser p;
    ASSERT_TRUE(p.ParseCommandLine(8, argv));
    ASSERT_EQ(3, p.KeyCount());
    EXPECT_STREQ("--port", p.Key(0)->name);
    EXPECT_EQ(2, p.Key(0)->valueCount);
    EXPECT_STREQ("-x", p.Key(1)->values[0]);
    EXPECT_EQ(0, p.Key(2)->valueCount);
    EXPECT_STREQ("--port 80 81 --verbose -x --name", p.KeyLine());
    EXPECT_STREQ("prog", p.ProgramPath());
    int port = 0;
    EXPECT_TRUE(p.GetIntegerValue("--PORT", &port));
    EXPECT_EQ(80, port);
    EXPECT_EQ(nullptr, p.GetFirstKeyValue("--name"));
    EXPECT_TRUE(p.IsKeyExist("--name"));
    EXPECT_FALSE(p.IsKeyExist("a"));
    EXPECT_TRUE(CCommandLineParser::IsKeyDataEqual("81", p.GetAllKeyData("--port")));
    char small[2];
    EXPECT_FALSE(p.CopyFirstKeyValue("--port", small, 1));  // "80" needs room for 2 characters
    char dest[8];
    EXPECT_TRUE(p.CopyFirstKeyValue("--port", dest, 7));
    EXPECT_STREQ("80", dest);

    std::string longKey = "--" + std::string(63, 'k');
    const char* bad[] = {"prog", longKey.c_str()};
    EXPECT_FALSE(p.ParseCommandLine(2, bad));
    EXPECT_EQ(0, p.KeyCount());
    EXPECT_EQ(nullptr, p.ProgramPath());
}

TEST(LegacyParsers, ListMoves) {
    CListData l;
    int a = 1, b = 2, c = 3;
    CListData::LIST_ELEMENT* ea = l.AddToEnd(&a);
    l.AddToEnd(&b);
    CListData::LIST_ELEMENT* ec = l.AddToEnd(&c);
    CListData::LIST_ELEMENT* ref = ea;
    EXPECT_EQ(0, l.MoveToStart(&ref));
    EXPECT_EQ(ea, ref);
    ref = ec;
    EXPECT_EQ(1, l.MoveToStart(&ref));
    EXPECT_EQ(nullptr, ref);
    std::vector<int> order;
    void* data = nullptr;
    for (int ok = l.GetFirst(&data); ok; ok = l.GetNext(&data)) order.push_back(*static_cast<int*>(data));
    EXPECT_EQ((std::vector<int>{3, 1, 2}), order);
    CListData::LIST_ELEMENT* next = nullptr;
    EXPECT_EQ(1, l.MoveAfter(ec, ea, &next));  // 1, 3, 2
    order.clear();
    for (int ok = l.GetLast(&data); ok; ok = l.GetPrev(&data)) order.push_back(*static_cast<int*>(data));
    EXPECT_EQ((std::vector<int>{2, 3, 1}), order);
    EXPECT_EQ(3u, l.GetCount());
    l.DeleteAll();
    EXPECT_EQ(0u, l.GetCount());
    CListData::LIST_ELEMENT* only = l.AddToStart(&a);
    EXPECT_EQ(0, l.DeleteAt(only));
    EXPECT_EQ(0u, l.GetCount());
    EXPECT_EQ(0, l.GetFirst(&data));
}

TEST(LegacyCrypto, Md5RfcVectors) {
    struct {
        const char* text;
        const char* hash;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                 {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"}};
    CMd5Hash h;
    for (auto& c : cases) {
        EXPECT_STREQ(c.hash, h.GenerateHash(c.text));
        EXPECT_STREQ(c.hash, h.GetHash());
    }
}

TEST(LegacyCrypto, Rc6RoundTripAndBounds) {
    CRC6EncDec k;
    k.Init(0x12345678);
    unsigned char buf[32];
    for (int i = 0; i < 32; ++i) buf[i] = static_cast<unsigned char>(i * 7);
    unsigned char orig[32];
    std::memcpy(orig, buf, 32);
    uint32_t processed = 0;
    EXPECT_FALSE(k.Enc(buf, 17, 31, &processed));
    EXPECT_EQ(32u, processed);
    EXPECT_EQ(0, std::memcmp(buf, orig, 32));
    ASSERT_TRUE(k.Enc(buf, 17, 32, &processed));
    EXPECT_NE(0, std::memcmp(buf, orig, 32));
    CRC6EncDec k2;
    k2.KeyGen(0x12345678 ^ 0x10000);  // bit 16 is not part of the key word
    ASSERT_TRUE(k2.Dec(buf, 32, 32, &processed));
    EXPECT_EQ(0, std::memcmp(buf, orig, 32));
    ASSERT_TRUE(k.Dec(buf, 16, 16, &processed));
    ASSERT_TRUE(k.Enc(buf, 16, 16, &processed));
    EXPECT_EQ(0, std::memcmp(buf, orig, 32));
    CRC6EncDec other;
    other.Init(0x12345679);
    ASSERT_TRUE(other.Enc(buf, 16, 16, &processed));
    ASSERT_TRUE(k.Dec(buf, 16, 16, &processed));
    EXPECT_NE(0, std::memcmp(buf, orig, 16));
    EXPECT_TRUE(k.Enc(buf, 0, 0, &processed));
    EXPECT_EQ(0u, processed);
    EXPECT_EQ(0x80000000u, CRC6EncDec::LeftRotate(1, 63));
    EXPECT_EQ(1u, CRC6EncDec::RightRotate(0x80000000u, 31));
}

TEST(LegacyCrypto, SharedLibrary) {
    void* h = SharedLibrary::loadLibrary(KV_TEST_PLUGIN);
    ASSERT_NE(nullptr, h);
    auto fn = reinterpret_cast<int (*)()>(SharedLibrary::findSymbol(h, "kv_plugin_answer"));
    ASSERT_NE(nullptr, fn);
    EXPECT_EQ(42, fn());
    EXPECT_TRUE(SharedLibrary::unloadLibrary(h));
    EXPECT_EQ(nullptr, SharedLibrary::loadLibrary("/nonexistent/lib.so"));
    uint32_t code = 9;
    const char* msg = nullptr;
    SharedLibrary::lastError(&code, &msg);
    EXPECT_EQ(0u, code);
    ASSERT_NE(nullptr, msg);
    EXPECT_NE(nullptr, std::strstr(msg, "nonexistent"));
    SharedLibrary::lastError(&code, &msg);
    EXPECT_EQ(nullptr, msg);
}
