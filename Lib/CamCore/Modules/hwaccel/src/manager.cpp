#include "hwaccel/manager.h"

#include <algorithm>
#include <limits>

#include <utils/legacy/thread.h>

namespace cc_hwaccel {

TokenPool::Token::~Token() {
    CMutexLocker lock(&data_->mutex);
    ++data_->available;
}

std::shared_ptr<TokenPool::Token> TokenPool::GetToken(bool force) {
    CMutexLocker lock(&data_->mutex);
    if (!force && data_->available <= 0)
        return nullptr;
    auto token = std::make_shared<Token>(data_);
    --data_->available;
    return token;
}

int32_t TokenPool::Available() const {
    CMutexLocker lock(&data_->mutex);
    return data_->available;
}

namespace {

struct HwPoolEntry {
    int32_t codec;
    std::string name;
    std::shared_ptr<TokenPool> pool;
};

}  // namespace

class Manager::Private {
public:
    utils::ThreadMutex mutex;
    std::map<utils::StreamId, std::string> decoders;
    std::map<utils::StreamId, std::string> encoders;
    std::vector<HwPoolEntry> pools;
    CodecHwAccelMap accels;

    bool IsValidHwAccel(int32_t codec, const std::string& name) const {
        auto it = accels.find(codec);
        if (it == accels.end())
            return false;
        return std::find(it->second.begin(), it->second.end(), name) != it->second.end();
    }

    UnitPtr GetManualDec(int32_t codec, const std::string& name) {
        if (!IsValidHwAccel(codec, name))
            return nullptr;
        auto unit = std::make_shared<Unit>();
        unit->name = name;
        for (const HwPoolEntry& e : pools) {
            if (e.codec == codec && e.name == name) {
                // The operator's choice is always honoured, and counted even
                // beyond the limit.
                unit->token = e.pool->GetToken(true);
                break;
            }
        }
        return unit;
    }

    UnitPtr GetAutoCountedDec(int32_t codec) {
        for (const HwPoolEntry& e : pools) {
            if (e.codec != codec)
                continue;
            if (auto token = e.pool->GetToken(false))
                return std::make_shared<Unit>(Unit{token, e.name});
        }
        return nullptr;
    }

    UnitPtr GetEncByCodecCsp(int32_t codec, uint64_t csp) {
        // Frames already in hardware surfaces tell which acceleration made them.
        std::string name;
        if (csp == 256)
            name = "qsv";
        else if (csp == 128)
            name = "vaapi";
        else
            return nullptr;
        for (const HwPoolEntry& e : pools)
            if (e.codec == codec && e.name == name)
                return std::make_shared<Unit>(Unit{nullptr, name});
        return nullptr;
    }

    static std::string Lookup(const std::map<utils::StreamId, std::string>& m, const utils::StreamId& s) {
        auto it = m.find(s);
        return it == m.end() ? std::string() : it->second;
    }
};

Manager::Manager() : d_(new Private) {}
Manager::~Manager() = default;

bool Manager::AddDec(const utils::StreamId& stream, const std::string& name) {
    if (name.empty())
        return false;
    CMutexLocker lock(&d_->mutex);
    d_->decoders[stream] = name;
    return true;
}

bool Manager::AddEnc(const utils::StreamId& stream, const std::string& name) {
    if (name.empty())
        return false;
    CMutexLocker lock(&d_->mutex);
    d_->encoders[stream] = name;
    return true;
}

void Manager::SetCapabilities(const CodecHwLimitMap& limits) {
    std::vector<HwPoolEntry> pools;
    for (const auto& codec : limits)
        for (const auto& accel : codec.second)
            if (!accel.first.empty() && accel.second > 0)
                pools.push_back({codec.first, accel.first, std::make_shared<TokenPool>(accel.second)});
    d_->pools.swap(pools);
}

void Manager::SetCodecHwAccelMap(const CodecHwAccelMap& accels) {
    d_->accels = accels;
}

UnitPtr Manager::GetDec(int32_t codec, const Request& request) {
    CMutexLocker lock(&d_->mutex);
    if (request.mode & kHwModeStreamAssigned) {
        std::string name = Private::Lookup(d_->decoders, request.stream);
        if (!name.empty())
            return d_->GetManualDec(codec, name);
    }
    return d_->GetAutoCountedDec(codec);
}

UnitPtr Manager::GetEnc(int32_t codec, uint64_t csp, const Request& request) {
    CMutexLocker lock(&d_->mutex);
    if (request.mode & kHwModeStreamAssigned) {
        std::string name = Private::Lookup(d_->encoders, request.stream);
        if (!name.empty()) {
            if (!d_->IsValidHwAccel(codec, name))
                return nullptr;
            return std::make_shared<Unit>(Unit{nullptr, name});
        }
    }
    if (request.mode & kHwModeAutoCountedEnc)
        return d_->GetAutoCountedDec(codec);
    return d_->GetEncByCodecCsp(codec, csp);
}

int32_t Manager::AvailableForTests(int32_t codec, const std::string& name) const {
    for (const HwPoolEntry& e : d_->pools)
        if (e.codec == codec && e.name == name)
            return e.pool->Available();
    return std::numeric_limits<int32_t>::min();
}

}  // namespace cc_hwaccel
