// The active configuration: an optional Lua script that sees the whole
// configuration while the settings load (and may replace it), and whose
// global functions "before_start", "after_start", "before_stop" and
// "after_stop" the runner calls around the core's start and stop.
// CallIfAvailable holds the script's lock for the whole call: hooks from
// several threads run one at a time. Without a script a do-nothing object
// stands in, so callers never test for absence.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

namespace velmora {

class ActiveConfig {
public:
    class Private;

    // Throws CamCoreError "active config error: ..." when the script cannot be
    // loaded, fails, or runs longer than kLoadTimeLimitMs.
    static std::shared_ptr<ActiveConfig> Create(const std::string& path, Json::Value* config);
    static std::shared_ptr<ActiveConfig> CreateDummy();

    virtual ~ActiveConfig();
    // Runs the script's global function `name` when it has one; never throws.
    virtual void CallIfAvailable(const std::string& name);

    // A script (load or hook) that runs longer than this is stopped.
    static int kLoadTimeLimitMs;

protected:
    explicit ActiveConfig(Private* d);

private:
    std::unique_ptr<Private> d_;
};

}  // namespace velmora
