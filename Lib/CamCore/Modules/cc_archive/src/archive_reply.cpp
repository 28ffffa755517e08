#include <cstring>

#include "cc_archive/play_processor.h"

namespace cc_archive {
namespace {

// Little-endian fields back to back.
class PacketWriter {
public:
    explicit PacketWriter(std::vector<uint8_t>& out) : out_(out) { out_.clear(); }
    template <class T>
    void Put(T v) {
        uint64_t x = 0;
        std::memcpy(&x, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(uint8_t(x >> (8 * i)));
    }
    void Bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace

bool EncodeArchiveReply(const ArchivePacket& p, bool endOfStream, uint32_t* command, std::vector<uint8_t>* payload) {
    PacketWriter w(*payload);
    if (endOfStream) {
        *command = 35;
        w.Put<uint32_t>(0);
        const std::string text(p.eosText.c_str());
        payload->insert(payload->end(), text.begin(), text.end());
        payload->push_back(0);
        return true;
    }
    if (p.command != 340 && p.command != 35) return false;
    *command = p.command;
    if (p.command == 340) {
        w.Put<uint16_t>(p.info.width);
        w.Put<uint16_t>(p.info.height);
        w.Put<int64_t>(p.info.beginTime);
        w.Put<int64_t>(p.info.endTime);
        w.Put<int64_t>(p.info.thirdTime);
        w.Put<int32_t>(p.info.videoCodec);
        w.Put<int32_t>(p.info.audioCodec);
        w.Put<int32_t>(p.info.audioSampleRate);
        w.Put<int32_t>(p.info.audioChannels);
    }
    w.Put<uint32_t>(1);
    w.Put<uint16_t>(p.width);
    w.Put<uint16_t>(p.height);
    if (p.video) {
        w.Put<int64_t>(p.time);
        w.Put<uint32_t>(p.key ? 1 : 0);
        w.Put<uint32_t>(uint32_t(p.data.size()));
        w.Bytes(p.data);
        w.Put<uint32_t>(0);
    } else {
        w.Put<int64_t>(0);
        w.Put<uint32_t>(0);
        w.Put<uint32_t>(0);
        w.Put<uint32_t>(uint32_t(p.data.size()));
        w.Bytes(p.data);
        w.Put<int64_t>(p.time);
    }
    return true;
}

}  // namespace cc_archive
