#include "widgets/ReplyChannel.h"

#include <QMetaObject>
#include <QObject>

class ReplyChannel::Relay : public QObject {
    Q_OBJECT

public:
    Relay(const std::shared_ptr<ReplyChannel>& channel, QObject* context) : QObject(context), channel_(channel) {}
    ~Relay() override { channel_->Detach(); }

    Q_INVOKABLE void RunPosted() {
        std::function<void()> f;
        if (channel_->Take(&f)) f();
    }

private:
    const std::shared_ptr<ReplyChannel> channel_;
};

std::shared_ptr<ReplyChannel> ReplyChannel::Open(QObject* context) {
    std::shared_ptr<ReplyChannel> channel(new ReplyChannel);
    // Without a context there is nowhere to run: the channel starts closed.
    if (context) channel->relay_ = new Relay(channel, context);
    return channel;
}

ReplyChannel::~ReplyChannel() = default;

bool ReplyChannel::Post(std::function<void()> f) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!relay_) {
        guard.unlock();
        return false;
    }
    posted_.push_back(std::move(f));
    // Under the lock: the relay cannot go while it is being called.
    QMetaObject::invokeMethod(relay_, "RunPosted", Qt::QueuedConnection);
    return true;
}

void ReplyChannel::Close() {
    std::deque<std::function<void()>> dropped;
    Relay* relay = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        relay = relay_;
        relay_ = nullptr;
        dropped.swap(posted_);
    }
    // Later: Close may come from a function the relay runs.
    if (relay) relay->deleteLater();
}

bool ReplyChannel::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return relay_ != nullptr;
}

bool ReplyChannel::Take(std::function<void()>* f) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!relay_ || posted_.empty()) return false;
    *f = std::move(posted_.front());
    posted_.pop_front();
    return true;
}

void ReplyChannel::Detach() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        relay_ = nullptr;
        dropped.swap(posted_);
    }
}

#include "ReplyChannel.moc"
