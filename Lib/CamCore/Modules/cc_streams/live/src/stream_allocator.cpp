#include "cc_streams/stream_allocator.h"

#include <mutex>

#include <utils/mbus/msgbus.h>
#include <utils/url.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_services.h"

namespace cc_stream {

#define ALLOC_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<allocator> "

namespace {
std::mutex g_factoryLock;
StreamAllocator::RawStreamFactory& RawFactory() {
    static StreamAllocator::RawStreamFactory f;
    return f;
}

MediaStream::InitParams MakeInit(const StreamSettings& settings, const std::string& url) {
    MediaStream::InitParams p;
    p.key = settings.key;
    p.humanName = settings.name;
    p.url = url;
    const auto forced = GetStreamServices().isForcedAsActive;
    p.forcedAsActive = forced ? forced(settings.key.stream) : false;
    return p;
}
}  // namespace

struct StreamAllocator::Private {
    boost::shared_ptr<utils::mbus::MsgBus> dispatcherBus;
};

void StreamAllocator::SetRawStreamFactory(const RawStreamFactory& factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    RawFactory() = factory;
}

StreamAllocator::StreamAllocator() : d_(new Private) {
    d_->dispatcherBus = boost::shared_ptr<utils::mbus::MsgBus>(new utils::mbus::MsgBus("dispatcher"));
}

StreamAllocator::~StreamAllocator() { delete d_; }

boost::shared_ptr<utils::mbus::MsgBus> StreamAllocator::GetDispatcherBus() const { return d_->dispatcherBus; }

MediaStreamRawBase* StreamAllocator::NewStreamRaw(const StreamSettings& settings,
                                                  const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    RawStreamFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = RawFactory();
    }
    if (!factory) {
        ALLOC_LOG(Error) << "raw streams are not available, stream " << settings.key << " not created";
        return nullptr;
    }
    MediaStreamRawBase* raw =
        factory(MakeInit(settings, std::string()), d_->dispatcherBus, settings.limits, !settings.disableTimeShift, bus);
    if (auto* s = dynamic_cast<MediaStream*>(raw)) ALLOC_LOG(Debug) << "created raw stream, " << s->GetStreamName();
    return raw;
}

MediaStreamEncodedBase* StreamAllocator::NewStreamEncoded(const StreamSettings& settings, const std::string& url,
                                                          const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                          const std::shared_ptr<cc_sniffer::SnifferBase>& sniffer) {
    auto* s = new MediaStreamEncoded(MakeInit(settings, url), d_->dispatcherBus, settings.limits,
                                     !settings.disableTimeShift, sniffer, bus);
    ALLOC_LOG(Debug) << "created encoded stream, " << s->GetStreamName()
                    << ", url = " << utils::PrepareUrlForLogging(url);
    return s;
}

}  // namespace cc_stream
