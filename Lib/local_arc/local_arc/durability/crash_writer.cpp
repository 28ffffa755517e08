// Records two streams of a clip into an archive as fast as it can, noting in
// a progress file how many frames of each stream were written, until it is
// killed. Used by the crash tests.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kvtest/kvtest.h>

#include "../tests/h264_clip.h"
#include "local_arc/async_sqlite.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <archive root> <clip.h264> <progress file> <first frame time>\n", argv[0]);
        return 2;
    }
    const archive_test::H264Clip* clip = archive_test::H264Clip::Split(kvtest::ReadFile(argv[2]));
    const int64_t base = std::atoll(argv[4]);
    const int progress = ::open(argv[3], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    RecStoreSettings settings(argv[1], "", "", 0, 0, 0, 1, 0, 3, 0, -1, false, 60, 300000, nullptr);
    boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> archive = async_sqlite::AsyncSqliteRecStore::Create(settings);
    if (!archive || progress < 0) return 1;
    const video_arch2::CodecInfo codec(320, 240, 25, 1, -1, 0, 0, 1);
    boost::shared_ptr<video_arch2::AbstractOutputStream> streams[2] = {
        archive->GetWriter()->CreateFragment(1 << 16, 0, codec), archive->GetWriter()->CreateFragment(2 << 16, 0, codec)};
    for (int64_t i = 0;; ++i) {
        const std::string& f = clip->frames[i % clip->frames.size()];
        const video_arch2::ArchiveFrame frame(reinterpret_cast<const unsigned char*>(f.data()),
                                              static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId,
                                              base + 40 * i, clip->keys[i % clip->frames.size()]);
        for (auto& s : streams)
            if (s->Write(frame) != 0) return 1;
        const int64_t done = i + 1;
        if (::pwrite(progress, &done, sizeof(done), 0) != sizeof(done)) return 1;
        ::usleep(500);
    }
}
