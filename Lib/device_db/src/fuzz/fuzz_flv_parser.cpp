// The FLV tag parser with its AMF0 reader over any stream in pieces of any
// size, the AVC configuration record and NAL unit converters over every tag
// payload it reports.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <device_db/http_flv.h>

#include "fuzz_handler.h"

namespace {

class Observer : public http_flv::flv::Observer {
public:
    void OnHeader(bool, bool) override {}
    http_flv::flv::ErrorCode OnVideoData(http_flv::flv::ErrorCode code, const http_flv::flv::VideoPacket& p) override {
        if (code == http_flv::flv::kOk) {
            out.clear();
            if (p.avcHeader)
                http_flv::AvcConfigToAnnexB(p.data, p.size, &out);
            else
                http_flv::AvccToAnnexB(p.data, p.size, &out);
        }
        return http_flv::flv::kOk;
    }
    http_flv::flv::ErrorCode OnAudioData(http_flv::flv::ErrorCode, const http_flv::flv::AudioPacket& p) override {
        for (uint32_t i = 0; i < p.size; ++i) sum += p.data[i];
        return http_flv::flv::kOk;
    }
    void OnMetaData(const boost::unordered_map<std::string, double>& m) override { sum += unsigned(m.size()); }
    http_flv::flv::ErrorCode OnMetaDataError(http_flv::flv::ErrorCode) override { return http_flv::flv::kOk; }
    std::vector<uint8_t> out;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http_flv::FlatBuffer buffer(64, 1 << 20);
    http_flv::flv::Parser parser;
    Observer observer;
    bool stopped = false;
    fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) {
        if (stopped || !buffer.Append(p, n)) return;
        stopped = parser.Parse(buffer, &observer) != http_flv::flv::kOk;
    });
    return 0;
}
