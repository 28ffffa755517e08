// The JSON command envelope {cmd, uid, args, has_more, chunk_num}, the message
// that runs a command on the bus, and the cloud format of event data.
// The views are not synchronised: one thread works on one envelope at a time
// (each command is handled on one bus context thread). The free functions
// keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_jsoncmd/CcMessages.h"

namespace utils {
namespace mbus {
class Msg;
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace cc_jsoncmd {

extern const char* const kCmd;
extern const char* const kUid;
extern const char* const kArgs;
extern const char* const kHasMore;
extern const char* const kChunkNum;
extern const char* const kResult;
extern const char* const kStatus;
extern const char* const kReason;

// Read view of an envelope; the envelope outlives the view.
class JsonCmdConstRef {
public:
    explicit JsonCmdConstRef(const Json::Value* cmd) : c_(cmd) {}
    explicit JsonCmdConstRef(const Json::Value& cmd) : c_(&cmd) {}

    std::string GetCmd() const;
    std::string GetUid() const;
    const Json::Value& GetConstArgs() const;
    bool GetHasMore() const;
    boost::optional<std::uint32_t> GetChunkNum() const;

protected:
    const Json::Value* c_;
};

// Writable view; every setter returns the view so calls chain.
class JsonCmdRef : public JsonCmdConstRef {
public:
    explicit JsonCmdRef(Json::Value* cmd) : JsonCmdConstRef(cmd), w_(cmd) {}
    explicit JsonCmdRef(Json::Value& cmd) : JsonCmdConstRef(&cmd), w_(&cmd) {}

    JsonCmdRef& SetCmd(const std::string& v);
    JsonCmdRef& SetUid(const std::string& v);
    Json::Value& GetArgs();
    JsonCmdRef& SetHasMore(bool v);
    JsonCmdRef& SetChunkNum(std::uint32_t v);
    Json::Value& GetArgsResult();
    JsonCmdRef& SetArgsStatus(std::int32_t v);
    JsonCmdRef& SetArgsReason(const std::string& v);
    JsonCmdRef& SetArgsStatusReason(std::int32_t status, const std::string& reason);

private:
    Json::Value* w_;
};

// A pending command: where its reply goes and the command's uid.
struct Request {
    Request(boost::string_view type, const std::string& id) : replyType(type.data(), type.size()), uid(id) {}
    std::string replyType;
    std::string uid;
};

// A reply envelope for the request: "<cmd>.reply", the request's uid, and
// "args" with the status and its reason.
Json::Value MakeReply(const Json::Value& request, std::int32_t status, const std::string& reason);

// Of a text that is not JSON (cut short, mistyped), the "cmd" and "uid"
// texts where they can still be read, as an object holding those found: what
// the error answer to it names.
Json::Value ReadableEnvelope(boost::string_view text);

// The JSON a transport sends for a command's reply message: its JSON data;
// a msgpack reply (a device's answer passed on whole) converted, bin values
// as Base64, inside the request's "<cmd>.reply" envelope when the request is
// an object; a 500 reply when it cannot be converted.
Json::Value ReplyToJson(const utils::mbus::Msg& msg, const Json::Value& request);

// The standard reason phrase of an HTTP status code ("Unknown" otherwise).
std::string StatusText(int status);

// What a transport answers at once, before the bus, for a command it cannot
// pass on: 400 when the envelope is not an object with a non-empty "cmd" and
// "uid" text and (when given) an "args" object, 403 for "server-deleted"
// (only the cloud link sends it), 404 when no handler on the bus serves the
// command; 0 when it may go on. *reason says why.
int CheckCommand(const Json::Value& cmd, const utils::mbus::MsgBus& bus, std::string* reason);

// How long a transport waits for a command's answer before it answers for
// it: 30 s, or what the command itself may take (a device probe its
// "timeout", a relay pattern its waits, a plate list its download) and 10 s
// more. Pure; any thread.
int CommandAnswerTimeMs(const Json::Value& cmd);
// The 30 s default of CommandAnswerTimeMs; tests shorten it. Any thread.
void SetDefaultCommandAnswerTimeMs(int ms);
// The reply of a command nothing answered in time: 504 naming the command.
Json::Value MakeAnswerTimeoutReply(const Json::Value& cmd, int waitedMs);

// The answer of a command whose handler could not produce one (it threw, or
// the arguments were unreadable): the reply envelope with status and reason,
// posted to the command message's reply type. Nothing is posted without one.
void PostCommandFailure(utils::mbus::MsgBus& bus, const utils::mbus::Msg& msg, std::int32_t status,
                        const std::string& reason);

}  // namespace cc_jsoncmd

namespace cc_msg {

// The message that runs the command: type "orv.jsoncmd.run.<cmd>", response
// type replyType. The command moves into the message (cmd becomes null).
// Throws Json::LogicError when cmd is not an object or "cmd" is not a string.
boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const boost::string_view& replyType, Json::Value& cmd);
// The copying form: cmd stays unchanged.
boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const boost::string_view& replyType, const Json::Value& cmd);

Json::Value MakeCloudFmtMsgData(const std::string& type, const std::string& subtype, const StreamMeta& meta,
                                const boost::optional<std::int64_t>& timeMs, const std::string& chainId,
                                const Json::Value& eventData);
boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsgLegacy(const std::string& type, const std::string& subtype,
                                                          const StreamMeta& meta,
                                                          const boost::optional<std::int64_t>& timeMs,
                                                          const std::string& chainId, const Json::Value& eventData);
boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsg(const std::string& type, const StreamMeta& meta,
                                                    const boost::optional<std::int64_t>& timeMs,
                                                    const std::string& chainId, const Json::Value& eventData);
// The members of a payload that tell whether it is a cloud-format event,
// gathered in one pass over its members; the absent ones read as null.
struct CloudFmtMembers {
    const Json::Value* cloudFmt = &Json::Value::nullSingleton();
    const Json::Value* type = &Json::Value::nullSingleton();
    const Json::Value* subtype = &Json::Value::nullSingleton();
    const Json::Value* camera = &Json::Value::nullSingleton();
    const Json::Value* chainId = &Json::Value::nullSingleton();
    const Json::Value* eventData = &Json::Value::nullSingleton();

    // Keeps the member when its name is one of the above; true when it was.
    bool Take(const char* name, const char* nameEnd, const Json::Value& value);
    // The rule of IsCloudFmtMsg over the members kept.
    bool IsCloudFmt() const;
};
bool IsCloudFmtMsg(const Json::Value& value);
bool IsCloudFmtMsg(const boost::shared_ptr<utils::mbus::Msg>& msg);
void AddTsIfNotExists(Json::Value& value, std::int64_t timeMs);
void AddCameraIfNotExists(Json::Value& value, const utils::StreamId& id);

}  // namespace cc_msg
