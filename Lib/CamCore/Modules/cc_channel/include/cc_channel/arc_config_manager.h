// Answers "device.archive.get", "device.archive.put" and
// "device.archive.delete": the server's local archives in the settings
// ("archive" and "archives"). Archive folders must lie beneath the configured
// roots. Runs on the channel bus context, one command at a time; the renew
// after a change runs on a thread of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_channel {

class ConfigState;

struct ArcConfigOptions {
    // Folders beneath which "path", "db_path" and "db_backup_path" may lie.
    std::vector<std::string> roots;
    int renewDelayMs = 2000;
};

class ArcConfigManager {
public:
    // Throws std::runtime_error "ArchiveManager: failed to subscribe on msgs".
    ArcConfigManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::shared_ptr<ConfigState>& state,
                     const std::string& contextName, const ArcConfigOptions& options = ArcConfigOptions());
    ~ArcConfigManager();
    ArcConfigManager(const ArcConfigManager&) = delete;
    ArcConfigManager& operator=(const ArcConfigManager&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_channel
