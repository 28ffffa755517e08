// The registry of driver protocols by name.
//
// Every operation may be called from any thread at once: lookups of
// registered names share a reader-writer lock, registration and the creator
// path hold it exclusively. A protocol's GetService runs under that lock, so
// it must not call back into the same manager and must not block.
#pragma once

#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "device_db/event.h"
#include "device_db/media.h"
#include "device_db/service.h"

namespace device_db {

class ProtocolManager {
public:
    // Makes a protocol able to handle a name, or returns null.
    using Creator = boost::function<boost::shared_ptr<Protocol>(const std::string& name)>;

    ProtocolManager();
    ~ProtocolManager();
    ProtocolManager(const ProtocolManager&) = delete;
    ProtocolManager& operator=(const ProtocolManager&) = delete;

    // Registers the protocol under each of its names; a name already taken
    // goes to the new protocol. Throws "AddProtocol nullptr" for null.
    void AddProtocol(const boost::shared_ptr<Protocol>& protocol);
    // Throws "AddProtocolCreator nullptr" for an empty function.
    void AddProtocolCreator(const Creator& creator);

    // By the URL's scheme (lower-cased); null when nobody serves it. A URL
    // that does not parse throws utils::UrlParserError.
    boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings& settings);
    // By the type name, exactly as written; null when nobody serves it.
    boost::shared_ptr<event::Source> GetEventSource(const event::SourceSettings& settings);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace device_db
