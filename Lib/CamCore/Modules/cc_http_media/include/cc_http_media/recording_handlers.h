// "/archive/record_start", "/archive/record_commit", "/archive/record_meta_add"
// (POST, JSON body) and "/cmd/archive/record" (POST): recordings of a camera
// asked for by a local client, and the cloud-format bus messages that tell
// the rest of the server about them.
//
// Every handler does all its work in HandleRequest on the I/O thread; posting
// on the bus and asking the recording manager only queue work. Record ids are
// issued by the server and remembered (RecordIds) so that commit and metadata
// requests name only recordings that were started here.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <cc_http/request_handler.h>
#include <cc_http/request_query.h>

#include "cc_http_media/media_hooks.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_http_backend {

using MediaBusPtr = boost::shared_ptr<utils::mbus::MsgBus>;

// The record ids this server issued, per camera (the oldest are forgotten
// beyond a bound). Any thread.
class RecordIds {
public:
    static RecordIds& Instance();
    std::string Issue(int camera);
    bool Known(int camera, const std::string& id) const;
    void Forget(int camera, const std::string& id);

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<int, std::string>> ids_;
};

class ArchiveRecordingHandlerBase : public RequestHandler {
public:
    ArchiveRecordingHandlerBase(http_backend::HttpSession& session, MediaBusPtr bus,
                                std::shared_ptr<const MediaHooks> hooks);
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

protected:
    virtual void ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value& reply) = 0;
    void Post(const std::string& subtype, int camera, const std::string& recordId, const Json::Value& body);

    MediaBusPtr bus;
    std::shared_ptr<const MediaHooks> hooks;
};

class ArchiveRecordingStartHandler : public ArchiveRecordingHandlerBase {
public:
    using ArchiveRecordingHandlerBase::ArchiveRecordingHandlerBase;

protected:
    void ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value& reply) override;
};

class ArchiveRecordingCommitHandler : public ArchiveRecordingHandlerBase {
public:
    using ArchiveRecordingHandlerBase::ArchiveRecordingHandlerBase;

protected:
    void ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value& reply) override;
};

class ArchiveRecordingMetaAddHandler : public ArchiveRecordingHandlerBase {
public:
    using ArchiveRecordingHandlerBase::ArchiveRecordingHandlerBase;

protected:
    void ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value& reply) override;
};

class ArchiveStartRecordingCmdHandler : public RequestHandler {
public:
    ArchiveStartRecordingCmdHandler(http_backend::HttpSession& session, std::shared_ptr<const MediaHooks> hooks);
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    std::shared_ptr<const MediaHooks> hooks_;
};

}  // namespace cc_http_backend
