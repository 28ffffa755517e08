#include "av_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace avtest {

std::string MakeSine(const std::string& name, int sampleRate, int channels, double seconds,
                     const std::vector<std::string>& encode) {
    std::ostringstream src;
    src << "sine=frequency=440:sample_rate=" << sampleRate << ":duration=" << seconds;
    return mctest::MakeMedia(name, {"-f", "lavfi", "-i", src.str(), "-ac", std::to_string(channels)}, encode);
}

std::vector<uint8_t> DecodeRaw(const std::string& path, const std::string& format,
                               const std::vector<std::string>& inputArgs) {
    std::string out = mctest::WorkDir() + "/decoded.raw";
    std::vector<std::string> args = inputArgs;
    args.insert(args.end(), {"-i", path, "-map", "0:a:0", "-f", format, out});
    mctest::Ffmpeg(args);
    std::string bytes = kvtest::ReadFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

namespace {
class Collect : public CDemuxerFileCallback {
public:
    void OnPacket(DEMUXER_PACKET* p) override {
        packets.push_back(Packet{p->streamIndex, p->pts, p->dts, p->key != 0,
                                 std::vector<uint8_t>(p->data, p->data + p->size)});
    }
    std::vector<Packet> packets;
};
}  // namespace

std::vector<Packet> Demux(const std::string& path) {
    std::unique_ptr<CDemuxerFileBase> d(MediaCodec_DemuxerFile(0));
    Collect c;
    EXPECT_TRUE(d && d->Open(path.c_str(), &c)) << path;
    while (d && d->ReadNextFrame()) {
    }
    return c.packets;
}

std::vector<std::string> ProbeStreams(const std::string& path) {
    std::string out = mctest::Ffprobe({"-show_entries", "stream=index,codec_type,codec_name", "-of", "csv=p=0", path});
    // "index,codec_name,codec_type"; programs list their streams again.
    std::map<int, std::string> byIndex;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find(',');
        size_t b = line.find(',', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        byIndex[std::stoi(line.substr(0, a))] = line.substr(b + 1) + ":" + line.substr(a + 1, b - a - 1);
    }
    std::vector<std::string> streams;
    for (const auto& s : byIndex)
        streams.push_back(s.second);
    return streams;
}

double ProbeDuration(const std::string& path) {
    std::string out = mctest::Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", path});
    try {
        return std::stod(out);
    } catch (...) {
        ADD_FAILURE() << "no duration: " << out;
        return -1;
    }
}

double Rms(const std::vector<uint8_t>& bytes, bool isFloat) {
    double sum = 0;
    size_t n = 0;
    if (isFloat) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4, ++n) {
            float f;
            std::memcpy(&f, &bytes[i], 4);
            sum += double(f) * f;
        }
    } else {
        for (size_t i = 0; i + 2 <= bytes.size(); i += 2, ++n) {
            int16_t s;
            std::memcpy(&s, &bytes[i], 2);
            double v = s / 32768.0;
            sum += v * v;
        }
    }
    return n ? std::sqrt(sum / n) : 0;
}

}  // namespace avtest
