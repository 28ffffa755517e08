#include "archive_replies.h"

#include "cs_log.h"

namespace cloud_session {

void PutU16(CProxyDataPacket& p, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    p.Append(b, 2);
}

void PutU32(CProxyDataPacket& p, uint32_t v) {
    uint8_t b[4];
    proxy_client::WriteU32(b, v);
    p.Append(b, 4);
}

void PutI64(CProxyDataPacket& p, int64_t v) {
    uint8_t b[8];
    proxy_client::WriteI64(b, v);
    p.Append(b, 8);
}

std::unique_ptr<CProxyDataPacket> NewReply(uint32_t command, uint32_t capacity) {
    return CProxyDataPacket::New(command, capacity);
}

void PackRecords(const std::vector<SERVER_RECSTORE_RECORD>& records, CProxyDataPacket* p) {
    const uint32_t found = uint32_t(records.size());
    const uint32_t n = found < 1500 ? found : 1500;
    int64_t begin = 0, end = 0;
    if (found) {
        p->ResizeData(48 * n + 24, 0);
        CS_LOG(Debug) << "CCamCoreProcessor::PackRecords: FoundedRecordCount = " << found
                      << ", PackRecordCount = " << n;
        begin = records[0].beginTime;
        end = records[n - 1].endTime;
        CS_LOG(Debug) << "CCamCoreProcessor::PackRecords: beginTime = " << begin << ", endTime = " << end;
    }
    PutU32(*p, n);
    PutI64(*p, begin);
    PutI64(*p, end);
    for (uint32_t i = 0; i < n; ++i) {
        const SERVER_RECSTORE_RECORD& r = records[i];
        PutU32(*p, uint32_t(r.videoCodec));
        PutU16(*p, 512);
        PutU16(*p, 20);
        PutU16(*p, r.width);
        PutU16(*p, r.height);
        PutI64(*p, 0);
        PutI64(*p, 0);
        PutI64(*p, r.beginTime);
        PutI64(*p, r.endTime);
    }
    PutU32(*p, found);
}

void PackDays(const std::vector<SERVER_RECSTORE_DAY>& days, CProxyDataPacket* p) {
    CS_LOG(Debug) << "CCamCoreProcessor::PackBrowseDays: dayCount = " << days.size();
    PutU16(*p, uint16_t(days.size()));
    for (const SERVER_RECSTORE_DAY& d : days) {
        PutI64(*p, d.dayTime);
        PutU16(*p, d.recordCount);
    }
}

void PackRecordInfo(const SERVER_RECSTORE_RECORD& rec, CProxyDataPacket* p) {
    PutU32(*p, 1);
    PutU16(*p, rec.width);
    PutU16(*p, rec.height);
    PutI64(*p, rec.beginTime);
    PutI64(*p, rec.endTime);
    PutI64(*p, 0);
    PutU32(*p, uint32_t(rec.videoCodec));
    PutU32(*p, uint32_t(rec.audioCodec));
    PutU32(*p, uint32_t(rec.audioSampleRate));
    PutU32(*p, uint32_t(rec.audioChannels));
}

}  // namespace cloud_session
