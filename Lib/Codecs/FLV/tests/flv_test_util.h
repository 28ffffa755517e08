// Media made at test time by ffmpeg, and small readers of what the tests
// compare: Annex-B units, FLV tags, packets of a container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flvtest {

using Bytes = std::vector<uint8_t>;

// Runs ffmpeg (after -y -hide_banner -loglevel error) and returns the path
// of WorkDir()/name; made once per test run. Fails the test on error.
std::string Make(const std::string& name, const std::vector<std::string>& args);
// A file that ffmpeg made with the arguments, read whole.
Bytes MakeBytes(const std::string& name, const std::vector<std::string>& args);
// Runs a program, returns its exit status; output gets stdout and stderr.
int RunTool(const std::vector<std::string>& argv, std::string* output);
// "width=..\nheight=.." of the first video stream of a file, as ffprobe says.
std::pair<unsigned, unsigned> ProbeSize(const std::string& path);
const std::string& WorkDir();

Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& data);

// The units of an Annex-B buffer, without start codes.
std::vector<Bytes> SplitAnnexB(const Bytes& data);
// Joins units with 4-byte start codes.
Bytes JoinAnnexB(const std::vector<Bytes>& units);

struct FlvTag {
    int type;  // 8 audio, 9 video, 18 script
    uint32_t time;
    Bytes body;
};
// The tags of an FLV file; fails the test when the framing is broken
// (sizes, PreviousTagSize).
std::vector<FlvTag> ParseFlv(const Bytes& file, size_t* headerSize = nullptr);
// A number of the first script tag that names it ("framerate"); NaN when none does.
double MetaNumber(const Bytes& file, const std::string& name);

struct Packet {
    int media;  // 0 video, 1 audio
    bool key;
    int64_t ptsMs;
    Bytes data;
    int64_t dtsMs = 0;  // the decoding time (Demux: ptsMs when the packet has none)
};
// Every packet of a container, as libavformat reads it.
std::vector<Packet> Demux(const std::string& path);

}  // namespace flvtest
