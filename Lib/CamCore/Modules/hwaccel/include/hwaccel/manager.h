// Which hardware acceleration a stream's video decoder or encoder gets, and
// how many parallel hardware channels each (codec, acceleration) pair may
// serve.
//
// Threading: AddDec, AddEnc, GetDec and GetEnc take the manager's lock and may
// be called from any thread. SetCapabilities and SetCodecHwAccelMap are
// start-up configuration: they take no lock and must not run while a stream
// asks GetDec or GetEnc. A Unit may be dropped on any thread; dropping its
// last copy gives the channel back (only the pool's own lock is taken).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <utils/entity_id.h>
#include <utils/mutex.h>

namespace cc_hwaccel {

// codec type id -> acceleration name -> parallel channels.
using CodecHwLimitMap = std::map<int32_t, std::map<std::string, int32_t>>;
// codec type id -> acceleration names the codec library offers, in its order.
using CodecHwAccelMap = std::map<int32_t, std::vector<std::string>>;

enum : uint32_t {
    kHwModeStreamAssigned = 2,  // look the stream's assignment up first
    kHwModeAutoCountedEnc = 4,  // an unassigned encoder takes a counted channel
};

struct Request {
    bool enabled = false;  // read by the callers, never by the manager
    uint32_t mode = 0;
    utils::StreamId stream;
};

// Free channels of one (codec, acceleration) pair. Tokens keep the counter
// alive, so they may outlive the pool.
class TokenPool {
public:
    struct SharedData {
        explicit SharedData(int32_t limit) : available(limit) {}
        utils::ThreadMutex mutex;
        int32_t available;  // below zero after forced tokens
    };

    class Token {
    public:
        explicit Token(std::shared_ptr<SharedData> data) : data_(std::move(data)) {}
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

    private:
        std::shared_ptr<SharedData> data_;
    };

    explicit TokenPool(int32_t limit) : data_(std::make_shared<SharedData>(limit)) {}
    // Null when no channel is free, unless force is set.
    std::shared_ptr<Token> GetToken(bool force);
    int32_t Available() const;

private:
    std::shared_ptr<SharedData> data_;
};

struct Unit {
    std::shared_ptr<TokenPool::Token> token;  // null: not counted
    std::string name;                          // passed to the codec library
};
using UnitPtr = std::shared_ptr<Unit>;

class Manager {
public:
    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // False (and nothing changed) for an empty name.
    bool AddDec(const utils::StreamId& stream, const std::string& name);
    bool AddEnc(const utils::StreamId& stream, const std::string& name);

    // Counting restarts from these limits; tokens still out are forgotten.
    void SetCapabilities(const CodecHwLimitMap& limits);
    void SetCodecHwAccelMap(const CodecHwAccelMap& accels);

    // Null means software.
    UnitPtr GetDec(int32_t codec, const Request& request);
    UnitPtr GetEnc(int32_t codec, uint64_t csp, const Request& request);

    // Free channels of the pair; -2^31 when there is no pool for it.
    int32_t AvailableForTests(int32_t codec, const std::string& name) const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_hwaccel
