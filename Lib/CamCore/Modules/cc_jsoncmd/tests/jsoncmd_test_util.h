// Helpers of the JSON transport tests: a bus per test with a context that
// records what reaches it, and a cloud sender that keeps what would go out.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "cc_jsoncmd/nk_sender.h"
#include "kvtest/kvtest.h"
#include "utils/mbus/msgbus.h"

namespace jctest {

struct Seen {
    std::string type;
    Json::Value data;
    boost::shared_ptr<utils::mbus::Msg> msg;
};

class Recorder {
public:
    void Add(const boost::shared_ptr<utils::mbus::Msg>& m) {
        std::lock_guard<std::mutex> l(m_);
        seen_.push_back({std::string(m->GetType()), m->IsMutable() ? m->GetJsonDataCopy() : m->GetJsonData(), m});
    }
    std::vector<Seen> Get() {
        std::lock_guard<std::mutex> l(m_);
        return seen_;
    }
    std::vector<std::string> Types() {
        std::vector<std::string> out;
        for (const Seen& s : Get()) out.push_back(s.type);
        return out;
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m_);
        return seen_.size();
    }
    bool WaitSize(size_t n) { return kvtest::WaitUntil([&] { return Size() >= n; }); }
    void Clear() {
        std::lock_guard<std::mutex> l(m_);
        seen_.clear();
    }

private:
    std::mutex m_;
    std::vector<Seen> seen_;
};

class BusFixture : public ::testing::Test {
protected:
    BusFixture() : bus(boost::make_shared<utils::mbus::MsgBus>("test")) {
        bus->CreateContext("probe", boost::none, utils::mbus::GroupParams::kRefuse);
    }
    ~BusFixture() override { bus->Stop(); }

    // Records every message whose type matches the pattern, in the context "probe".
    void Watch(const std::string& pattern) {
        ids.push_back(bus->Subscribe(utils::mbus::SbsParams(pattern, "probe",
                                                            [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                                rec.Add(m);
                                                                return utils::mbus::kKeepSubscription;
                                                            },
                                                            0),
                                     true));
        ASSERT_TRUE(ids.back().IsValid());
    }
    // Waits until every message posted so far has passed the context: a
    // broadcast marker queues behind earlier broadcasts and direct posts.
    void Drain(const std::string& ctx) {
        std::mutex m;
        bool done = false;
        std::string type = "test.marker." + ctx;
        utils::mbus::SbsId id = bus->Subscribe(utils::mbus::SbsParams(type, ctx,
                                                                      [&](const boost::shared_ptr<utils::mbus::Msg>&) {
                                                                          std::lock_guard<std::mutex> l(m);
                                                                          done = true;
                                                                          return utils::mbus::kKeepSubscription;
                                                                      },
                                                                      0),
                                               true);
        ASSERT_TRUE(id.IsValid());
        bus->Post(type, utils::mbus::MsgParams());
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(m);
            return done;
        }));
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    Recorder rec;
    std::vector<utils::mbus::SbsId> ids;
};

inline Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &err)) ADD_FAILURE() << "bad JSON in test: " << text;
    return v;
}

// A cloud sender that keeps the packets it is given; its queue holds `limit`
// packets until Take() empties it.
class RecordingSender : public cc_nk_utils::NkSender {
public:
    explicit RecordingSender(size_t limit = 1000) : limit_(limit) {}
    bool Post(std::unique_ptr<CProxyDataPacket> packet, int) override {
        std::lock_guard<std::mutex> l(m_);
        if (detached_ || queue_.size() >= limit_) return false;
        // As the connection's sender puts it on the wire: length stored.
        packet->StoreLength();
        queue_.emplace_back(packet->Header(), packet->Header() + CProxyDataPacket::kHeaderSize + packet->m_dwDataLen);
        all_.push_back(queue_.back());
        return true;
    }
    void Detach() override {
        std::lock_guard<std::mutex> l(m_);
        detached_ = true;
    }
    bool IsDetached() const override {
        std::lock_guard<std::mutex> l(m_);
        return detached_;
    }
    void Take() {
        std::lock_guard<std::mutex> l(m_);
        queue_.clear();
    }
    std::vector<std::vector<std::uint8_t>> Packets() {
        std::lock_guard<std::mutex> l(m_);
        return all_;
    }
    // The JSON of every 1001 packet sent, in order.
    std::vector<Json::Value> Json1001() {
        std::vector<Json::Value> out;
        for (const auto& p : Packets()) {
            if (p.size() < 9 || p[0] != 0xE9 || p[1] != 0x03) continue;
            EXPECT_EQ(0, p.back()) << "a 1001 payload ends in NUL";
            out.push_back(ParseJson(std::string(p.begin() + 8, p.end() - 1)));
        }
        return out;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m_);
        return all_.size();
    }

private:
    mutable std::mutex m_;
    size_t limit_;
    bool detached_ = false;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::vector<std::vector<std::uint8_t>> all_;
};

class RecordingSource : public cc_nk_utils::NkConnDataSource {
public:
    explicit RecordingSource(size_t limit = 1000) : limit_(limit) {}
    boost::shared_ptr<cc_nk_utils::NkSender> AttachSender(std::uint32_t queueLimit, std::uint32_t,
                                                          cc_nk_utils::Priority) override {
        std::lock_guard<std::mutex> l(m_);
        auto s = boost::make_shared<RecordingSender>(std::min<size_t>(limit_, queueLimit));
        senders.push_back(s);
        return s;
    }
    std::vector<boost::shared_ptr<RecordingSender>> Senders() {
        std::lock_guard<std::mutex> l(m_);
        return senders;
    }

private:
    std::mutex m_;
    size_t limit_;
    std::vector<boost::shared_ptr<RecordingSender>> senders;
};

}  // namespace jctest
