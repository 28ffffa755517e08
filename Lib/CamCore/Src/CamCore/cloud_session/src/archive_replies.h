// Little-endian writers of reply payloads, and the archive replies of a data
// connection (records 31/45, days 36, record information 37), shared by the
// processor's searches and the connection's asynchronous archive queries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <cc_archive/record_search.h>
#include <proxy_client/ProxyControl.h>

namespace cloud_session {

void PutU16(CProxyDataPacket& p, uint16_t v);
void PutU32(CProxyDataPacket& p, uint32_t v);
void PutI64(CProxyDataPacket& p, int64_t v);

// A reply packet of command with room for capacity payload bytes (it grows
// while it is written); none when it cannot be made.
std::unique_ptr<CProxyDataPacket> NewReply(uint32_t command, uint32_t capacity = 131080);

// u32 n, i64 first begin, i64 n-th end, n entries of 44 bytes, u32 found;
// at most 1500 of the records are packed.
void PackRecords(const std::vector<SERVER_RECSTORE_RECORD>& records, CProxyDataPacket* p);
// u16 count, then i64 day and u16 records per day.
void PackDays(const std::vector<SERVER_RECSTORE_DAY>& days, CProxyDataPacket* p);
// u32 1, u16 width, u16 height, i64 begin, i64 end, i64 0, u32 video codec,
// u32 audio codec, u32 audio sample rate, u32 audio channels.
void PackRecordInfo(const SERVER_RECSTORE_RECORD& record, CProxyDataPacket* p);

}  // namespace cloud_session
