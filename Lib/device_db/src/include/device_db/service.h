// The driver interface of the device library: a protocol turns settings into
// a service (a media or an event source). Protocols are registered by name in
// a ProtocolManager; their GetService runs under the manager's lock, so it
// only constructs a source and never calls back into the manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace device_db {

// Root of every source.
class Service {
public:
    virtual ~Service() = default;
};

// Root of the settings classes; the service type says what is asked for:
// "media" or "events".
class ServiceSettings {
public:
    virtual ~ServiceSettings() = default;
    virtual std::string_view GetServiceType() const = 0;
};

class Protocol {
public:
    virtual ~Protocol() = default;
    // Null when the protocol cannot serve the settings.
    virtual boost::shared_ptr<Service> GetService(const ServiceSettings& settings) = 0;
    // The names under which the protocol wants to be registered.
    virtual std::vector<std::string> GetNames() const = 0;
};

namespace media {
class Source;
class SourceSettings;
}  // namespace media
namespace event {
class Source;
class SourceSettings;
}  // namespace event

// A protocol that serves media requests only.
class MediaOnlyProtocol : public Protocol {
public:
    // Forwards "media" settings to GetMediaSource; null for any other type.
    boost::shared_ptr<Service> GetService(const ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override { return names_; }
    virtual boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings& settings) = 0;

protected:
    MediaOnlyProtocol() = default;
    explicit MediaOnlyProtocol(std::vector<std::string> names) : names_(std::move(names)) {}
    std::vector<std::string> names_;
};

// A protocol that serves event requests only.
class EventsOnlyProtocol : public Protocol {
public:
    // Forwards "events" settings to GetEventSource; null for any other type.
    boost::shared_ptr<Service> GetService(const ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override { return names_; }
    virtual boost::shared_ptr<event::Source> GetEventSource(const event::SourceSettings& settings) = 0;

protected:
    EventsOnlyProtocol() = default;
    explicit EventsOnlyProtocol(std::vector<std::string> names) : names_(std::move(names)) {}
    std::vector<std::string> names_;
};

}  // namespace device_db
