// How many of one thing (connections, commands waiting on their answer,
// live streams) each client (by address) holds, against the share of each:
// a part of the limit (half, unless told), so that one client cannot lock
// the others out. Shared by whoever counts and the places it gives out,
// which may outlive it. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cc_http/session.h"

namespace http_backend {

class ClientShares {
public:
    explicit ClientShares(std::uint32_t limit, std::uint32_t parts = 2)
        : share_(std::max<std::uint32_t>(1, limit / std::max<std::uint32_t>(1, parts))) {}
    // False when the client holds its share already.
    bool Take(const std::string& client);
    void Return(const std::string& client);
    // Whether Take would fail now.
    bool Full(const std::string& client);
    std::uint32_t Share() const { return share_; }

    // A place counted against the client's share, given back when it goes;
    // null when the client holds its share. Without shares (no limit), a
    // place that counts nothing.
    static std::unique_ptr<CommandPlace> TakePlace(const std::shared_ptr<ClientShares>& shares,
                                                   const std::string& client);

private:
    const std::uint32_t share_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> held_;
};

}  // namespace http_backend
