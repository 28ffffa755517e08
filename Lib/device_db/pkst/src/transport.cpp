#include "pkst/transport.h"

#include <climits>

#include "utils/cancellable_client.h"
#include "utils/logging.h"
#include "utils/read_ahead.h"
#include "utils/time.h"

namespace utils {
namespace pkst {

namespace {

const char kLog[] = "PKST";

// One budget for the steps of a transfer: each step gets what is left.
class Budget {
public:
    explicit Budget(int timeoutMs)
        : timeout_(timeoutMs), deadline_(timeoutMs >= 1 ? GetMonotonicTimeInMs() + timeoutMs : 0) {}
    int Left() const {
        if (timeout_ < 1) return timeout_;
        const long long left = deadline_ - GetMonotonicTimeInMs();
        return left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }

private:
    int timeout_;
    long long deadline_;
};

}  // namespace

bool SendPkstPacket(AbstractCancellableClient* client, const PkstPacket& packet, int timeoutMs) {
    const Budget budget(timeoutMs);
    const Header& header = packet.GetHeader();
    char head[kHeaderSize];
    PackHeader(header, head);
    size_t sent = 0;
    SendAll(client, head, kHeaderSize, &sent, budget.Left());
    if (sent < kHeaderSize) {
        UTILS_LOG_WARNING(kLog) << "Failed to send PkstPacket header, only " << sent << " bytes have been sent";
        return false;
    }
    if (header.payloadSize == 0) return true;
    sent = 0;
    SendAll(client, packet.GetPayload().data(), header.payloadSize, &sent, budget.Left());
    if (sent < header.payloadSize) {
        UTILS_LOG_WARNING(kLog) << "Failed to send PkstPacket payload, only " << sent << " of "
                                << header.payloadSize << " bytes have been sent";
        return false;
    }
    return true;
}

bool SendPkstPacket(AbstractCancellableClient* client, const Header& header, const void* payload, int timeoutMs) {
    const Budget budget(timeoutMs);
    char head[kHeaderSize];
    PackHeader(header, head);
    size_t sent = 0;
    if (SendAll(client, head, kHeaderSize, &sent, budget.Left()) != AbstractCancellableClient::ErrNone ||
        sent != kHeaderSize)
        return false;
    if (!payload || header.payloadSize == 0) return true;
    sent = 0;
    return SendAll(client, payload, header.payloadSize, &sent, budget.Left()) == AbstractCancellableClient::ErrNone &&
           sent == header.payloadSize;
}

bool RecvPkstPacket(AbstractCancellableClient* client, PkstPacket* packet, uint64_t maxPayload, int timeoutMs) {
    const Budget budget(timeoutMs);
    char head[kHeaderSize];
    size_t received = 0;
    RecvAll(client, head, kHeaderSize, &received, budget.Left());
    if (received < kHeaderSize) {
        UTILS_LOG_WARNING(kLog) << "Failed to read PkstPacket header, only " << received
                                << " bytes have been received";
        return false;
    }
    Header header;
    UnpackHeader(head, &header);
    if (header.payloadSize > maxPayload) {
        UTILS_LOG_WARNING(kLog) << "Not reading payload, size too large:" << header.payloadSize
                                << ", limit: " << maxPayload;
        return false;
    }
    if (header.payloadSize == 0) {
        packet->SetHeader(header);
        return true;
    }
    // The payload is read into a string of its own, which becomes the
    // packet's payload by a swap once it is whole: a short read leaves the
    // caller's packet as it was. The string grows with what arrives, not
    // with what the header claims.
    std::string payload;
    while (payload.size() < header.payloadSize) {
        const size_t from = payload.size();
        payload.resize(ReadAheadRoom(from, header.payloadSize));
        received = 0;
        const AbstractCancellableClient::Error_t rc =
            RecvAll(client, &payload[from], payload.size() - from, &received, budget.Left());
        if (rc != AbstractCancellableClient::ErrNone || received != payload.size() - from) return false;
    }
    packet->SwapPayload(payload);
    packet->SetHeader(header);
    return true;
}

bool RecvPkstPacket(AbstractCancellableClient* client, Header* header, void* buffer, uint64_t capacity,
                    int timeoutMs) {
    if (!header) return false;
    const Budget budget(timeoutMs);
    char head[kHeaderSize];
    size_t received = 0;
    if (RecvAll(client, head, kHeaderSize, &received, budget.Left()) != AbstractCancellableClient::ErrNone ||
        received != kHeaderSize)
        return false;
    Header h;
    UnpackHeader(head, &h);
    if (!buffer || h.payloadSize == 0) {
        *header = h;
        return true;
    }
    if (capacity < h.payloadSize) return false;
    received = 0;
    if (RecvAll(client, buffer, h.payloadSize, &received, budget.Left()) != AbstractCancellableClient::ErrNone ||
        received != h.payloadSize)
        return false;
    *header = h;
    return true;
}

}  // namespace pkst
}  // namespace utils
