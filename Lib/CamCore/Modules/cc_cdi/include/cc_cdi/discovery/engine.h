// The core's LAN discovery engine: one per process while anybody holds it.
// Its first search registers the back-ends (the Dahua module's, then the
// built-in ones). An asynchronous search hands the per-back-end lists to the
// one result handler; a blocking search returns the merged list. While
// exclusive access is on (a core is created), blocking searches are refused.
//
// Threads: every operation may be called from any thread. Completions run on
// the discovery library's worker; the handler runs under its own lock, so
// once ClearHandler returns the old handler neither runs nor will run.
#pragma once

#include <memory>
#include <vector>

#include <functional>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <orvlog/logger.h>

#include "cc_cdi/discovery/discovery.h"

// The logger "ccdll_discovery" of the engine and the discovery commands.
ORV_LOG_DECLARE_LOGGER(ccdll_discovery);

namespace cc_discovery {

// Where the LAN search gets its Dahua back-end: an external module's
// "discovery" query of "dahua_bridge"; empty or a null answer: none.
typedef std::function<boost::shared_ptr<discovery::Discovery>()> ExternalDiscoveryQuery;
void SetExternalDiscoveryQuery(const ExternalDiscoveryQuery& query);

class Discovery {
public:
    typedef std::vector<std::vector<discovery::BasicDevice>> DeviceLists;
    typedef boost::function<void(const DeviceLists&)> Handler;

    static boost::shared_ptr<Discovery> Instance();
    static boost::shared_ptr<Discovery> InstanceIfCreated();
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // False (and nothing changed) when a handler is set already.
    bool SetHandler(const Handler& handler);
    // Waits for a running handler call.
    void ClearHandler();
    // Starts or joins an asynchronous search.
    bool Run();
    // The blocking search; false while exclusive access is on, when the
    // search does not start or when exclusive access turns on meanwhile.
    bool Run(std::vector<discovery::BasicDevice>& devices);
    void EnableExclusiveAccess(bool on);
    void Stop();
    // The back-ends' set (to add a back-end before the first search).
    discovery::Factory& GetFactory();

    class Private;

private:
    Discovery();
    std::unique_ptr<Private> d_;
};

// Keeps the engine alive; stops a running search when it goes.
class DiscoveryManager {
public:
    explicit DiscoveryManager(const boost::shared_ptr<Discovery>& engine) : engine_(engine) {}
    ~DiscoveryManager() {
        if (engine_) engine_->Stop();
    }

private:
    boost::shared_ptr<Discovery> engine_;
};

// Holds the engine with exclusive access on, for the life of a core.
class ExclusiveSession {
public:
    ExclusiveSession() : engine_(Discovery::Instance()) { engine_->EnableExclusiveAccess(true); }
    ~ExclusiveSession() {
        engine_->Stop();
        engine_->EnableExclusiveAccess(false);
    }
    ExclusiveSession(const ExclusiveSession&) = delete;
    ExclusiveSession& operator=(const ExclusiveSession&) = delete;

private:
    boost::shared_ptr<Discovery> engine_;
};

}  // namespace cc_discovery
