// Muxers and demuxers that open URLs never show a URL's password, neither in
// FFmpeg's log nor in their own lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "kvtest/log_capture.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

TEST(ContainerUrlTest, GivenUrlsWithPasswords_WhenMuxersAndDemuxersOpenThem_ThenNoLineShowsThePassword) {
    MediaCodec_Create(nullptr);
    auto log = std::make_unique<kvtest::LogCapture>();

    std::string errPath = mctest::WorkDir() + "/url_stderr.txt";
    int saved = dup(2);
    int fd = open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    int level = av_log_get_level();
    av_log_set_level(AV_LOG_DEBUG);

    // Nothing listens on these ports: every open is refused on loopback.
    std::string port = std::to_string(kvtest::FreeTcpPort());
    std::string rtmp = "rtmp://admin:hunter2@127.0.0.1:" + port + "/live/cam";
    MUXER_PARAM p{8, 3, 320, 240, 44100, 2, 64000, 0};
    CMuxerFileBase* m = MediaCodec_MuxerFile(1, &p, rtmp.c_str());
    bool headerWritten = m && m->WriteHeader();
    if (m)
        m->Delete();
    CDemuxerFileBase* d = MediaCodec_DemuxerFile(0);
    bool opened = d->Open(("rtsp://admin:hunter2@127.0.0.1:" + port + "/live").c_str(), nullptr);
    delete d;

    av_log_set_level(level);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::vector<std::string> lines = log->Lines();
    log.reset();

    EXPECT_NE(m, nullptr);
    EXPECT_FALSE(headerWritten);
    EXPECT_FALSE(opened);
    std::string err = kvtest::ReadFile(errPath);
    std::string ours;
    for (const std::string& l : lines) ours.append(l).append("\n");
    EXPECT_NE(err.find("admin:****@127.0.0.1"), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    EXPECT_NE(ours.find("CMuxerFile::WriteHeader: open rtmp://admin:****@127.0.0.1"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("hunter2"), std::string::npos) << ours;
}

}  // namespace
