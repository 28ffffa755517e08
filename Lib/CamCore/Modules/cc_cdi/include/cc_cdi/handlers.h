// Command handlers inside a service: the base with the reply-cache forms,
// the "invoke" handler that answers with the "invoke.reply" envelope, and
// the configuration request helpers shared with the configuration processor.
// A handler runs on its service's context; it must outlive the callbacks it
// installs.
#pragma once

#include <boost/function.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_cdi/types.h"

namespace cc_cdi {

class BaseHandler {
public:
    virtual ~BaseHandler() = default;
    virtual void Process(const CmdData& cmd) = 0;

    static bool GetCacheValue(const CmdData& cmd, Json::Value& out, boost::string_view key);
    static void UpdateCache(const CmdData& cmd, const Json::Value& value, boost::string_view key);
    static void ClearCache(const CmdData& cmd, boost::string_view key);
};

class InvokeHandler : public BaseHandler {
public:
    explicit InvokeHandler(const boost::function<void(const CmdData&)>& handler) : handler_(handler) {}
    void Process(const CmdData& cmd) override;
    void ProcessResult(const ResultRef& result, const CmdData& cmd, bool fromDevice);
    // "invoke." + args "plugin", or empty.
    static std::string MakeCmdName(const Json::Value& cmd);

private:
    boost::function<void(const CmdData&)> handler_;
};

class ConfigHandler {
public:
    // The "config.get" request of a unit ("ccid" or a stream id), or null.
    static Json::Value MakeGetCmd(const Id& unit);
    // The unit of a configuration request; empty for an unusable "camera".
    static Id GetId(const Json::Value& cmd);
};

// The JSON value of a result, converted from msgpack when it holds one;
// null when it holds neither.
Json::Value ResultToJson(const ResultRef& result);

}  // namespace cc_cdi
