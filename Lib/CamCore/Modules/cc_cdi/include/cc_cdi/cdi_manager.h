// The device command manager: creates device services from registrations
// ("orv.cdi.srv.reg"), takes their announced commands ("orv.cdi.srv.info"),
// routes every JSON command of a name some service announced (and every
// "config", "config.get", "config.update") to the processor of its name,
// and removes services on "orv.cdi.srv.unreg" and on shutdown.
//
// Threads: its handlers run one at a time on the context "CdiCtx" (no queue
// limit). Cancel and Stop come from the facade's control thread and are
// serialised; Post, RunFutureCmd and the Dbg queries may be called from any
// thread. GetInfo blocks its caller and must not run on "CdiCtx".
#pragma once

#include <functional>

#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_cdi/service.h"
#include "cc_cdi/types.h"
#include "utils/future.h"
#include "utils/property_map.h"

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_cdi {

typedef boost::function<boost::shared_ptr<Service>(const utils::PropertyMap&)> ServiceFactory;

// Installs the process-wide service factory once; false (and the first kept)
// on a second call.
bool InitQueryServiceFactory(ServiceFactory factory);
// Calls the installed factory; empty without one.
boost::shared_ptr<Service> CreateCdiService(const utils::PropertyMap& settings);

class CdiManager : public boost::enable_shared_from_this<CdiManager> {
public:
    // Throws std::runtime_error when the context or a subscription fails.
    CdiManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
               const boost::shared_ptr<utils::JsonPersistentStorage>& storage);
    ~CdiManager();
    CdiManager(const CdiManager&) = delete;
    CdiManager& operator=(const CdiManager&) = delete;

    // Which cameras the server has, for the configuration commands (a
    // camera that is not there is answered 404). Before the first command.
    void SetCameraCheck(std::function<bool(const Id&)> check);
    void Stop();
    void Cancel();
    void Post(const CmdWithCb& cmd);
    bool GetInfo(const utils::StreamId& stream, Json::Value& info, int timeoutMs);
    template <class T>
    boost::shared_ptr<utils::SharedFuture<T>> RunFutureCmd(const Json::Value& cmd);
    template <class T>
    static void PassFutureResult(const ResultRef& result, const boost::shared_ptr<utils::Promise<T>>& promise);

    std::vector<boost::shared_ptr<Service>> DbgGetServices(const Id& id);
    std::vector<boost::shared_ptr<Service>> DbgGetNonChannelServices();
    static void DbgSetCdiUrl(const std::string& entry, utils::PropertyMap& settings);

    class Private;

private:
    boost::scoped_ptr<Private> d_;
};

template <>
boost::shared_ptr<utils::SharedFuture<Json::Value>> CdiManager::RunFutureCmd<Json::Value>(const Json::Value& cmd);
template <>
void CdiManager::PassFutureResult<Json::Value>(const ResultRef& result,
                                               const boost::shared_ptr<utils::Promise<Json::Value>>& promise);

// The manager's scheme settings rule: "schemes" becomes the entry's scheme,
// and an empty "cdiUrl" becomes the control URL the entry and the first
// channel give.
void SetCdiSettings(const std::string& entry, utils::PropertyMap& settings);

}  // namespace cc_cdi
