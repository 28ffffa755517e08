#include "device_db/protocol_manager.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <utils/mutex.h>
#include <utils/url.h>

namespace device_db {

class ProtocolManager::Private {
public:
    // Members are destroyed in reverse order: creators, then the map, then the lock.
    utils::SharedMutexRS lock;
    std::unordered_map<std::string, boost::shared_ptr<Protocol>> protocols;
    std::vector<Creator> creators;

    boost::shared_ptr<Service> GetService(const std::string& name, const ServiceSettings& settings) {
        {
            utils::SharedLock<utils::SharedMutexRS> shared(lock);
            auto it = protocols.find(name);
            if (it != protocols.end()) return it->second->GetService(settings);
            if (creators.empty()) return {};
        }
        utils::UniqueLock<utils::SharedMutexRS> exclusive(lock);
        // Another thread may have registered the name while we were unlocked.
        auto it = protocols.find(name);
        if (it != protocols.end()) return it->second->GetService(settings);
        for (const Creator& creator : creators) {
            boost::shared_ptr<Protocol> protocol = creator(name);
            if (!protocol) continue;
            // Registered under the names it reports, not necessarily the one asked for.
            for (const std::string& n : protocol->GetNames()) protocols[n] = protocol;
            return protocol->GetService(settings);
        }
        return {};
    }
};

ProtocolManager::ProtocolManager() : d_(new Private) {}

ProtocolManager::~ProtocolManager() = default;

void ProtocolManager::AddProtocol(const boost::shared_ptr<Protocol>& protocol) {
    if (!protocol) throw std::runtime_error("AddProtocol nullptr");
    const std::vector<std::string> names = protocol->GetNames();
    utils::UniqueLock<utils::SharedMutexRS> exclusive(d_->lock);
    for (const std::string& name : names) d_->protocols[name] = protocol;
}

void ProtocolManager::AddProtocolCreator(const Creator& creator) {
    if (!creator) throw std::runtime_error("AddProtocolCreator nullptr");
    utils::UniqueLock<utils::SharedMutexRS> exclusive(d_->lock);
    d_->creators.push_back(creator);
}

boost::shared_ptr<media::Source> ProtocolManager::GetMediaSource(const media::SourceSettings& settings) {
    const utils::Url url(settings.url, true);
    return boost::dynamic_pointer_cast<media::Source>(d_->GetService(url.Scheme(), settings));
}

boost::shared_ptr<event::Source> ProtocolManager::GetEventSource(const event::SourceSettings& settings) {
    return boost::dynamic_pointer_cast<event::Source>(d_->GetService(settings.type, settings));
}

}  // namespace device_db
