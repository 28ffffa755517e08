// The shared event source of cameras (and pkst servers) that announce events
// as UDP datagrams to a multicast group: it joins the group, receives on a
// thread of its own and lets an implementation turn each datagram into at
// most one event.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "device_db/event.h"

namespace utils {
class Url;
}

namespace device_db {
namespace motion_detector {

// The datagram parser of one kind of device. Start, AcceptNewDatagram and
// Stop run on the detector's receive thread only.
class AbstractMulticastMotionDetectorImpl {
public:
    virtual ~AbstractMulticastMotionDetectorImpl() = default;
    virtual std::string GetMulticastAddress() const = 0;    // group, dotted IPv4
    virtual std::string GetMulticastPort() const = 0;       // decimal
    virtual std::string GetMulticastIfAddress() const = 0;  // local address of the joining interface
    virtual std::string GetLogTag() const = 0;
    virtual size_t GetMaxDatagramSize() const = 0;  // 0: 1024
    virtual void AcceptNewDatagram(const void* data, size_t size, boost::optional<event::Event>& event) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Sender addresses (dotted IPv4) whose datagrams are taken; empty: all.
    virtual std::vector<std::string> GetAllowedSenders() const { return {}; }
};

class BaseMulticastMotionDetector : public event::Source {
public:
    // Throws std::runtime_error "BaseMulticastMotionDetector nullptr" for null.
    explicit BaseMulticastMotionDetector(const boost::shared_ptr<AbstractMulticastMotionDetectorImpl>& impl);
    ~BaseMulticastMotionDetector() override;
    BaseMulticastMotionDetector(const BaseMulticastMotionDetector&) = delete;
    BaseMulticastMotionDetector& operator=(const BaseMulticastMotionDetector&) = delete;

    // Throws std::runtime_error when running, for a null sink, or when the
    // socket cannot be bound or the group joined.
    void Start(const boost::function<void(event::Event&)>& sink) override;
    // Returns when the receive thread has ended.
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The "address", "port" and "ifAddress" of a URL's query (keys in any case);
// absent keys stay empty.
struct MulticastDetectorSettins {
    std::string address;
    std::string port;
    std::string ifAddress;
    static MulticastDetectorSettins Parse(const utils::Url& url);
};

}  // namespace motion_detector
}  // namespace device_db
