// What dhsdk reads from devices, as stand-alone readers (the tests and the
// fuzz targets drive them directly), and the SDK's switches for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dhsdk/dhnetsdk.h"

namespace dhsdk {

// The event attach stream (eventManager.cgi?action=attach): multipart parts
// whose text holds lines "Code=<code>;action=<Start|Stop|Pulse>;index=<n>".
// Feed takes the bytes as they come; each complete line with a code, an
// action and an index in 0 to kMaxIndex is reported. A line longer than
// kMaxLine is dropped whole.
class AttachReader {
public:
    static const size_t kMaxLine = 16384;
    static const int kMaxIndex = 255;
    struct Item {
        std::string code;
        int action;  // 1 start, 0 stop, 2 pulse
        int index;
    };
    explicit AttachReader(std::function<void(const Item&)> sink) : sink_(std::move(sink)) {}
    void Feed(const char* data, size_t size);
    // Lines dropped as unreadable so far.
    unsigned Garbled() const { return garbled_; }

private:
    void Line(const char* begin, const char* end);
    std::function<void(const Item&)> sink_;
    std::string line_;
    bool skipping_ = false;
    unsigned garbled_ = 0;
};

// The alarm command of an attach code, 0 for codes the SDK does not report.
int AlarmCommandOfCode(const std::string& code);

// One answer to the LAN search probe: "key=value" lines (IPVersion, IP, Port,
// Mac, DeviceType, SerialNo, DeviceName, HttpPort, VideoInputChannels,
// RemoteVideoInputChannels) after the first line "DHSEARCH/1 REPLY". False
// (and *out untouched) for anything else. Texts longer than their field fill
// it without a terminator.
bool ReadSearchAnswer(const char* data, size_t size, DEVICE_NET_INFO_EX* out);
extern const char kSearchProbe[];

// DHAV packets in a byte stream, for pacing a playback: Feed appends bytes,
// Next gives the next whole packet (true) with its type and millisecond
// stamp. Unreadable bytes are skipped up to the next "DHAV"; a length below
// 32 or above kMaxPacket is unreadable.
class DhavScanner {
public:
    static const uint32_t kMaxPacket = 16u << 20;
    void Feed(const uint8_t* data, size_t size) { buffer_.insert(buffer_.end(), data, data + size); }
    bool Next(std::vector<uint8_t>* packet, uint8_t* type, uint16_t* stamp);
    size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

// Test switches. Refused stops: CLIENT_StopRealPlay and CLIENT_StopPlayBack
// answer 0 and leave the play running. Search targets: where the search
// probe goes instead of the broadcast addresses (host:port, comma-separated;
// empty: broadcast on every interface).
void SetRefuseStops(bool refuse);
void SetSearchTargets(const std::string& targets);
// How often a login checks the device's clock (ms); 2000 by default.
void SetKeepAlivePeriod(int ms);
// Live plays and open logins, for leak checks.
int OpenPlayCount();
// The speeds of the open playbacks (1 + their CLIENT_FastPlayBack steps).
std::vector<int> PlaybackSpeeds();
int OpenLoginCount();

}  // namespace dhsdk
