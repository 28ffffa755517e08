// Settings fetched from a device that speaks the device protocol: its
// identity, its cameras ("system.get_info") and the stored account
// ("persistent_data.get"), merged into the runner's settings. Made, run once
// and destroyed inside one settings load, on the loading thread; each query
// blocks for at most kQueryTimeoutMs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <msgpack.hpp>

#include "utils/url.h"
#include "velmora/settings.h"

namespace kdsp {
class Endpoint;
class Response;
class Service;
}  // namespace kdsp

namespace velmora {

class KdspSettingsLoader {
public:
    enum ErrorHandlingPolicy : int32_t { Warn = 0, Throw = 1, WarnOnTimeout = 2 };
    static int kQueryTimeoutMs;

    KdspSettingsLoader(const utils::Url& url, bool fullConfig);
    ~KdspSettingsLoader();

    void Run(Settings& settings);
    void QueryGetInfo();
    void QueryPersistentDataGet();
    void KdspInfo2ConfigTree(const msgpack::object& reply);
    void PersistentData2Account(const msgpack::object& reply);
    void MakePersonalization(const std::string& macAddr);
    void MergePersonalization(Settings& settings);
    void Merge(Settings& settings);
    void OnError(int error, ErrorHandlingPolicy policy);

    const std::vector<Settings::Camera>& Cameras() const { return cameras_; }
    const boost::optional<std::string>& MacAddr() const { return macAddr_; }

private:
    boost::shared_ptr<kdsp::Service> service_;
    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    utils::Url url_;
    bool fullConfig_;
    boost::optional<Settings::Account> account_;
    boost::optional<Settings::System> system_;
    boost::optional<std::string> macAddr_;
    std::vector<Settings::Camera> cameras_;
    boost::optional<Settings::Archive> archive_;
    Json::Value personalization_;
};

}  // namespace velmora
