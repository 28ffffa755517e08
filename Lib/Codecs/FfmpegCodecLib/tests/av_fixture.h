// Audio and container media made at test time by the ffmpeg program, read
// back through the library's file demuxer or by ffmpeg and ffprobe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media_fixture.h"

namespace avtest {

// A sine (440 Hz) clip of the given length, encoded with 'encode' into
// WorkDir()/name; made once per test run.
std::string MakeSine(const std::string& name, int sampleRate, int channels, double seconds,
                     const std::vector<std::string>& encode);

// What ffmpeg decodes from the file as raw bytes of the format ("s16le",
// "f32le"); inputArgs go before -i (e.g. a forced decoder).
std::vector<uint8_t> DecodeRaw(const std::string& path, const std::string& format,
                               const std::vector<std::string>& inputArgs = {});

struct Packet {
    int stream;
    int64_t pts;
    int64_t dts;
    bool key;
    std::vector<uint8_t> data;
};
// Every packet the library's file demuxer reads from the file.
std::vector<Packet> Demux(const std::string& path);

// ffprobe's "codec_type:codec_name" of every stream, in order.
std::vector<std::string> ProbeStreams(const std::string& path);
// ffprobe's container duration in seconds (negative when absent).
double ProbeDuration(const std::string& path);

// RMS of float or 16-bit samples.
double Rms(const std::vector<uint8_t>& bytes, bool isFloat);

}  // namespace avtest
