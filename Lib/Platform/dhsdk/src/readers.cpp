#include <cstring>

#include "dhsdk/dhsdk_internal.h"

namespace dhsdk {

namespace {

std::string FieldOf(const char* begin, const char* end, const char* key) {
    const size_t keyLen = std::strlen(key);
    for (const char* p = begin; p + keyLen <= end; ++p) {
        if ((p == begin || p[-1] == ';') && std::memcmp(p, key, keyLen) == 0) {
            const char* v = p + keyLen;
            const char* stop = v;
            while (stop < end && *stop != ';' && *stop != '\r' && *stop != '\n') ++stop;
            return std::string(v, stop);
        }
    }
    return std::string();
}

bool SmallInt(const std::string& text, int max, int* out) {
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

void CopyText(const std::string& value, char* field, size_t width) {
    std::memset(field, 0, width);
    std::memcpy(field, value.data(), std::min(width, value.size()));
}

}  // namespace

void AttachReader::Feed(const char* data, size_t size) {
    const char* end = data + size;
    const char* p = data;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        if (!skipping_) {
            if (line_.size() + static_cast<size_t>(stop - p) > kMaxLine) {
                line_.clear();
                skipping_ = true;
                ++garbled_;
            } else {
                line_.append(p, stop);
            }
        }
        if (!nl) break;
        if (!skipping_) Line(line_.data(), line_.data() + line_.size());
        line_.clear();
        skipping_ = false;
        p = nl + 1;
    }
}

void AttachReader::Line(const char* begin, const char* end) {
    if (end > begin && end[-1] == '\r') --end;
    if (end - begin < 5 || std::memcmp(begin, "Code=", 5) != 0) return;
    Item item;
    item.code = FieldOf(begin, end, "Code=");
    const std::string action = FieldOf(begin, end, "action=");
    const std::string index = FieldOf(begin, end, "index=");
    if (action == "Start")
        item.action = 1;
    else if (action == "Stop")
        item.action = 0;
    else if (action == "Pulse")
        item.action = 2;
    else
        item.action = -1;
    if (item.code.empty() || item.action < 0 || !SmallInt(index, kMaxIndex, &item.index)) {
        ++garbled_;
        return;
    }
    sink_(item);
}

int AlarmCommandOfCode(const std::string& code) {
    if (code == "AlarmLocal") return DH_ALARM_ALARM_EX;
    if (code == "VideoMotion") return DH_MOTION_ALARM_EX;
    if (code == "VideoLoss") return DH_VIDEOLOST_ALARM_EX;
    if (code == "VideoBlind") return DH_SHELTER_ALARM_EX;
    if (code == "AudioMutation" || code == "AudioAnomaly") return DH_SOUND_DETECT_ALARM_EX;
    return 0;
}

const char kSearchProbe[] = "DHSEARCH/1 PROBE\r\n";

bool ReadSearchAnswer(const char* data, size_t size, DEVICE_NET_INFO_EX* out) {
    static const char kHead[] = "DHSEARCH/1 REPLY";
    if (size < sizeof(kHead) - 1 || std::memcmp(data, kHead, sizeof(kHead) - 1) != 0) return false;
    DEVICE_NET_INFO_EX info;
    std::memset(&info, 0, sizeof(info));
    info.nHttpPort = 80;
    bool haveIp = false, haveVersion = false;
    const char* end = data + size;
    const char* p = static_cast<const char*>(std::memchr(data, '\n', size));
    while (p && p < end) {
        ++p;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        const char* lineEnd = (stop > p && stop[-1] == '\r') ? stop - 1 : stop;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(lineEnd - p)));
        if (eq) {
            const std::string key(p, eq), value(eq + 1, lineEnd);
            int n = 0;
            if (key == "IPVersion") {
                if (!SmallInt(value, 99, &n)) return false;
                info.iIPVersion = n;
                haveVersion = true;
            } else if (key == "IP") {
                CopyText(value, info.szIP, sizeof(info.szIP));
                haveIp = !value.empty();
            } else if (key == "Port") {
                if (SmallInt(value, 65535, &n)) info.nPort = n;
            } else if (key == "Mac") {
                CopyText(value, info.szMac, sizeof(info.szMac));
            } else if (key == "DeviceType") {
                CopyText(value, info.szDeviceType, sizeof(info.szDeviceType));
            } else if (key == "SerialNo") {
                CopyText(value, info.szSerialNo, sizeof(info.szSerialNo));
            } else if (key == "DeviceName") {
                CopyText(value, info.szDevName, sizeof(info.szDevName));
            } else if (key == "HttpPort") {
                if (SmallInt(value, 65535, &n)) info.nHttpPort = static_cast<uint16_t>(n);
            } else if (key == "VideoInputChannels") {
                if (SmallInt(value, 65535, &n)) info.wVideoInputCh = static_cast<uint16_t>(n);
            } else if (key == "RemoteVideoInputChannels") {
                if (SmallInt(value, 65535, &n)) info.wRemoteVideoInputCh = static_cast<uint16_t>(n);
            }
        }
        p = nl;
    }
    if (!haveIp || !haveVersion) return false;
    *out = info;
    return true;
}

bool DhavScanner::Next(std::vector<uint8_t>* packet, uint8_t* type, uint16_t* stamp) {
    for (;;) {
        const size_t avail = buffer_.size() - start_;
        const uint8_t* p = buffer_.data() + start_;
        if (avail < 4) break;
        if (std::memcmp(p, "DHAV", 4) != 0) {
            const void* next = memmem(p + 1, avail - 1, "DHAV", 4);
            start_ = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - buffer_.data())
                          : buffer_.size() - 3;
            continue;
        }
        if (avail < 24) break;
        const uint32_t length = uint32_t(p[12]) | uint32_t(p[13]) << 8 | uint32_t(p[14]) << 16 | uint32_t(p[15]) << 24;
        if (length < 32 || length > kMaxPacket) {
            ++start_;
            continue;
        }
        if (avail < length) break;
        packet->assign(p, p + length);
        *type = p[4];
        *stamp = static_cast<uint16_t>(p[20] | p[21] << 8);
        start_ += length;
        return true;
    }
    if (start_ > 0 && (start_ >= buffer_.size() / 2 || start_ > (1u << 20))) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return false;
}

}  // namespace dhsdk
