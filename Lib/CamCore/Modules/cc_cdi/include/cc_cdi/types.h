// The vocabulary of the device command layer: command targets, channel maps,
// announced commands, commands in flight and their results, the registration
// settings keys and the bus names of the layer.
//
// These types carry no locks. A CmdMeta is built on its service's context and
// only read afterwards; a ResultRef is valid only during the callback call
// that receives it. A CmdData answers exactly once: its callback forwards the
// first result and drops later ones, and a command destroyed unanswered (a
// refused post, a stopped context, an exception out of the service) is
// answered with error 1 by the thread that drops its last copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>
#include <boost/functional/hash.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "utils/entity_id.h"

ORV_LOG_DECLARE_LOGGER(cdi);

namespace cc_cdi {

class Service;

// A command target: a stream id as decimal text, an instance id, a device-local
// channel id, "ccid" for the server, or empty for none.
class Id : public std::string {
public:
    Id() = default;
    Id(const std::string& s) : std::string(s) {}       // NOLINT: an Id is its text
    Id(std::string&& s) : std::string(std::move(s)) {}  // NOLINT
    Id(const char* s) : std::string(s) {}               // NOLINT
    const std::string& Str() const { return *this; }
};
inline std::size_t hash_value(const Id& id) { return boost::hash<std::string>()(id); }

extern const char* const kServerId;  // "ccid"

struct ChannelInfo {
    ChannelInfo() = default;
    // Keeps only the non-empty ids, in order.
    ChannelInfo(const Id& local, const std::vector<Id>& ids, const std::string& url);
    Id localId;
    std::vector<Id> globalIds;
    std::string url;
};
typedef std::map<Id, ChannelInfo> ChannelMap;

enum DeviceType : std::int32_t {
    kDeviceTypeNone = 0,
    kDeviceTypeCamera = 1,
    kDeviceTypeDvr = 2,
};

struct CmdMeta {
    CmdMeta(const std::string& name, const Id& id, const boost::shared_ptr<Service>& service, bool useCache,
            bool common, const boost::optional<unsigned long>& cacheTtl);
    virtual ~CmdMeta() = default;
    // "<service tag|name> ", or "<name>" for a service without a tag.
    std::string GetLogTag() const;
    // Name, service and ids present, no id empty.
    bool IsValid() const;

    std::string name;
    std::vector<Id> ids;
    boost::shared_ptr<Service> service;
    bool useCache = false;
    bool common = false;
    boost::optional<unsigned long> cacheTtl;
};
typedef boost::shared_ptr<CmdMeta> CmdMetaPtr;

struct ServiceCaps {
    boost::unordered_map<std::string, CmdMetaPtr> cmds;
    // Set, with no commands, on the message that ends a service's first
    // announcement: whatever it announced has reached the manager before it.
    const Service* announced = nullptr;
};

typedef std::int32_t Error;
enum : Error {
    kErrorNone = 0,
    kErrorFailed = 1,
    kErrorProbeUnsupported = 3,
    kErrorBuildRequest = 4,
    kErrorProbeTimeout = 5,
    kErrorProbeExhausted = 6,
    kErrorBusy = 7,  // the service's command queue was full: answered 429
    kErrorAuthFailed = 8,  // the device refused the credentials: answered 401
    kErrorBadArgs = 9,     // the command's arguments were refused: answered 400 with the reason
};

// A non-owning, typed reference to a command's result.
class ResultRef {
public:
    class Impl {
    public:
        virtual ~Impl() = default;
        virtual void Clone(void* place) const = 0;
        virtual const void* GetRawPtr() const = 0;
        virtual const std::type_info& GetTypeInfo() const = 0;
    };
    template <class T>
    class ImplBase : public Impl {
    public:
        explicit ImplBase(const T* p) : p_(p) {}
        void Clone(void* place) const override { new (place) ImplBase<T>(p_); }
        const void* GetRawPtr() const override { return p_; }
        const std::type_info& GetTypeInfo() const override { return typeid(T); }

    private:
        const T* p_;
    };

    // A result without a value.
    explicit ResultRef(Error e) : error(e), movable(false) { new (&storage_) ImplBase<int>(nullptr); }
    template <class T>
    ResultRef(Error e, const T* value, bool move) : error(e), movable(move) {
        static_assert(sizeof(ImplBase<T>) <= sizeof(Storage), "holder too large");
        new (&storage_) ImplBase<T>(value);
    }
    ResultRef(const ResultRef& o) : error(o.error), movable(o.movable) { o.GetImpl().Clone(&storage_); }
    ResultRef& operator=(const ResultRef&) = delete;
    ~ResultRef() { GetImpl().~Impl(); }

    const Impl& GetImpl() const { return *reinterpret_cast<const Impl*>(&storage_); }
    // The value when the result holds a T, else null.
    template <class T>
    const T* Get() const {
        const void* p = GetImpl().GetRawPtr();
        return p && SameType(GetImpl().GetTypeInfo(), typeid(T)) ? static_cast<const T*>(p) : nullptr;
    }
    // Copies the value into *out, or moves it when the result is movable;
    // false when it holds no T.
    template <class T>
    bool Take(T* out) const {
        const T* p = Get<T>();
        if (!p) return false;
        if (movable)
            std::swap(*out, *const_cast<T*>(p));
        else
            *out = *p;
        return true;
    }
    static bool SameType(const std::type_info& a, const std::type_info& b);

    Error error;
    bool movable;

private:
    typedef std::aligned_storage<sizeof(ImplBase<int>), alignof(ImplBase<int>)>::type Storage;
    Storage storage_;
};

typedef boost::function<void(const ResultRef&)> ResultCallback;

struct CmdWithCb {
    Json::Value cmd;
    ResultCallback callback;
};

struct CmdData {
    CmdData() = default;
    // The callback is wrapped so that the command answers exactly once (see
    // the header comment).
    CmdData(const Id& id, const Json::Value& cmd, const ResultCallback& callback, const CmdMetaPtr& meta,
            const Id& localId);
    void Swap(CmdData& other);

    Id id;
    Json::Value cmd;
    ResultCallback callback;
    Id localId;
    CmdMetaPtr meta;
    // When the sender's wait ends (monotonic ms, 0 none): a command still
    // queued then is dropped, and one running then is told to stop.
    long long deadlineMs = 0;
};
// A callback that forwards the first result and answers error 1 when the last
// copy goes unanswered; an empty callback stays empty.
ResultCallback MakeAnswerOnce(const ResultCallback& callback);

// An announced command with the handler its service runs it through (a
// StdHandler, ConfigHandler or InvokeHandler stored by value). The handler
// runs on the service's context and must outlive the requests it starts, so
// the record stays alive while a command it matched is in flight.
struct Request : CmdMeta {
    typedef boost::function<void(const CmdData&)> Handler;
    using CmdMeta::CmdMeta;
    // Runs the handler; false when there is none.
    virtual bool Handle(const CmdData& cmd) const {
        if (handler.empty()) return false;
        handler(cmd);
        return true;
    }
    Handler handler;
};
// The command's matched record when it is a Request, else null.
inline const Request* GetRequest(const CmdData& cmd) { return dynamic_cast<const Request*>(cmd.meta.get()); }

struct RestartStreams {
    std::vector<Id> ids;
};

// Bus names.
extern const char* const kCdiCtxName;         // "CdiCtx"
extern const char* const kSrvRegMsg;          // "orv.cdi.srv.reg"
extern const char* const kSrvUnregMsg;        // "orv.cdi.srv.unreg"
extern const char* const kSrvInfoMsg;         // "orv.cdi.srv.info"
extern const char* const kStreamsRestartMsg;  // "orv.cdi.streams.restart"

// Registration settings keys.
namespace keys {
extern const char* const kMsgBus;
extern const char* const kSharedStorage;
extern const char* const kCacheStorage;
extern const char* const kCdiManAddr;
extern const char* const kChannels;
extern const char* const kProbe;
extern const char* const kDeviceType;
extern const char* const kName;
extern const char* const kCdiUrl;
extern const char* const kFirmwareUrl;
extern const char* const kSchemes;
extern const char* const kKdspService;
extern const char* const kUnitIds;
extern const char* const kFactory;
extern const char* const kManager;
extern const char* const kFeature;
extern const char* const kFeatureDesc;
extern const char* const kModulesPath;
extern const char* const kForceUseCdiModules;
}  // namespace keys

// The target of a command: args "camera", else "cam_id" (as a stream id),
// else a text "instance_id".
Id GetId(const Json::Value& cmd);
// A 32-bit integer given as a JSON number or a whole decimal text; -1 and
// anything else give the empty Id.
Id GetStreamIdFromJson(const Json::Value& value);
// {"cmd": "get_info", "args": {"camera": stream}}.
Json::Value MakeInfoCmd(const utils::StreamId& stream);
// A whole decimal 32-bit text (optional sign, no blanks).
bool ParseStrictInt(const std::string& text, int* out);
// The command as one log line: compact, credentials and URL user parts masked.
std::string MaskedText(const Json::Value& cmd);

}  // namespace cc_cdi

namespace std {
template <>
struct hash<cc_cdi::Id> {
    size_t operator()(const cc_cdi::Id& id) const { return hash<string>()(id); }
};
}  // namespace std
