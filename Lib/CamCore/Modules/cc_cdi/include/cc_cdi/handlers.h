// Command handlers inside a service: the base with the reply-cache forms,
// the "invoke" handler that answers with the "invoke.reply" envelope, and
// the configuration request helpers shared with the configuration processor.
// A handler runs on its service's context; it must outlive the callbacks it
// installs.
#pragma once

#include <set>
#include <string>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_cdi/types.h"

namespace cc_cdi {

class BaseHandler {
public:
    virtual ~BaseHandler() = default;
    virtual void Process(const CmdData& cmd) = 0;
    // A handler is stored by value as a request's handler function.
    void operator()(const CmdData& cmd) { Process(cmd); }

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

// A plain command: answered from the reply cache when the command caches,
// else by the request function; every result goes to the result function,
// then to the command's reply callback (a value without "cmd" wrapped into
// the "<name>.reply" envelope).
class StdHandler : public BaseHandler {
public:
    typedef boost::function<void(const CmdData&)> Request;
    typedef boost::function<void(const CmdData&, const ResultRef&, bool fromCache)> Result;
    StdHandler(const Request& request, const Result& result) : request_(request), result_(result) {}
    void Process(const CmdData& cmd) override;

private:
    void Finish(const CmdData& cmd, const ResultRef& result, bool fromCache);

    Request request_;
    Result result_;
};

// A service's "config" command: "config.get" and "config.update" answered
// by the configuration function, with the unit's configuration cached when
// the command caches; updated items named in the restart set are marked
// "is_stream_restarted".
class ConfigHandler : public BaseHandler {
public:
    ConfigHandler(const boost::function<void(const CmdData&)>& function, const std::set<std::string>& restart)
        : function_(function), restart_(boost::make_shared<const std::set<std::string>>(restart)) {}
    void Process(const CmdData& cmd) override;

    // The "config.get" request of a unit ("ccid" or a stream id), or null.
    static Json::Value MakeGetCmd(const Id& unit);
    // The unit of a configuration request; empty for an unusable "camera".
    static Id GetId(const Json::Value& cmd);
    // Whether an update must reach the device: some setting of its
    // "args"."config" is missing from the cached list or has another value.
    static bool IsUpdateNeeded(const Json::Value& cached, const Json::Value& cmd, const std::string& logTag);
    // The first setting of the name ("name" as text, exact bytes).
    static Json::Value::const_iterator FindSetting(const Json::Value& list, const std::string& name);
    static Json::Value* FindMutSetting(Json::Value& list, const std::string& name);
    // Merges the updated settings into the cached list: an update that keeps
    // its value loses "is_stream_restarted"; the cache never keeps "type",
    // "camera" or "is_stream_restarted".
    static void MergeConfigs(Json::Value& updates, Json::Value& cache);

private:
    void ProcessGet(const CmdData& cmd);
    void ProcessUpdate(const CmdData& cmd, bool loaded);

    boost::function<void(const CmdData&)> function_;
    // Shared with the continuations of the updates in flight.
    boost::shared_ptr<const std::set<std::string>> restart_;
};

// The setting items of a configuration answer: the list itself, or
// "args"."config" of an envelope; null for anything else.
const Json::Value& ConfigItems(const Json::Value& answer);
// The setting items of a result's JSON value (ConfigItems of it, converted
// from msgpack when need be). A movable result's value is taken over, not
// copied: into the items when it is the list itself, else into *value.
Json::Value TakeConfigItems(const ResultRef& result, Json::Value* value);

// A copy of the JSON value of a result (the result keeps it), converted from
// msgpack when it holds one; null when it holds neither.
Json::Value ResultToJson(const ResultRef& result);

}  // namespace cc_cdi
