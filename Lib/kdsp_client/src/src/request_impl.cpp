#include "request_impl.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <sstream>

#include "kdsp/msgpack_utils.h"
#include "log.h"
#include "utils/time.h"

namespace kdsp {

// ---------------------------------------------------------------- Data

Request::Data::Data(int code, const std::string& text) : Data() {
    flags_ = kFlagLast;
    text_ = text;
    if (code != 0) {
        error_ = code;
        flags_ |= kFlagError;
    }
}

Request::Data::Data(boost::string_view method, size_t argCount) : Data() {
    flags_ = kFlagLast;
    packer_.pack_map(2);
    packer_.pack_str(6);
    packer_.pack_str_body("method", 6);
    packer_.pack_str(static_cast<uint32_t>(method.size()));
    packer_.pack_str_body(method.data(), static_cast<uint32_t>(method.size()));
    packer_.pack_str(4);
    packer_.pack_str_body("args", 4);
    packer_.pack_map(static_cast<uint32_t>(argCount));
}

namespace detail {

namespace {
const msgpack::object kEmptyMap = [] {
    msgpack::object o;
    o.type = msgpack::type::MAP;
    o.via.map.size = 0;
    o.via.map.ptr = nullptr;
    return o;
}();

const std::string kOpPutMsg = "PutMsg";
}  // namespace

uint32_t MsgFlags(const msgpack::object& msg) {
    if (msg.type != msgpack::type::ARRAY || msg.via.array.size < 6) throw msgpack::type_error();
    return msg.via.array.ptr[5].as<uint32_t>();
}

const msgpack::object& SysMap(const msgpack::object& msg) {
    if (msg.type == msgpack::type::ARRAY && msg.via.array.size > 4 &&
        msg.via.array.ptr[4].type == msgpack::type::MAP)
        return msg.via.array.ptr[4];
    return kEmptyMap;
}

const msgpack::object* FindKey(const msgpack::object& map, const char* key, size_t len) {
    if (map.type != msgpack::type::MAP) return nullptr;
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
        const msgpack::object& k = map.via.map.ptr[i].key;
        if (k.type == msgpack::type::STR && k.via.str.size == len && std::equal(key, key + len, k.via.str.ptr))
            return &map.via.map.ptr[i].val;
    }
    return nullptr;
}

namespace {

// The "error" map of a message under kFlagError: code and message.
int32_t ReadErrorCode(const msgpack::object& sys) {
    const msgpack::object* e = FindKey(sys, "error", 5);
    if (!e || e->type != msgpack::type::MAP) throw msgpack::type_error();
    const msgpack::object* code = FindKey(*e, "code", 4);
    const msgpack::object* text = FindKey(*e, "message", 7);
    if (!code || !text || (text->type != msgpack::type::STR && text->type != msgpack::type::BIN))
        throw msgpack::type_error();
    return code->as<int32_t>();
}

std::string DescribeUnit(const char* data, size_t size) {
    return utils::msgpack::BufferToText(data, size);
}

}  // namespace

// ---------------------------------------------------------------- SendCtx

SendCtx::SendCtx(unsigned long maxPayload, Window window) : maxPayload_(maxPayload) { sys_.window = window; }

Error SendCtx::PutData(Request::Data&& data, int timeoutMs, bool& resume) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || (sys_.flags & kFlagReset)) return Closed;
    resume = false;
    const boost::optional<int32_t> error = data.GetError();
    const uint32_t flags = data.GetFlags();
    const std::string text = data.GetErrorDescr();
    if (flags & kFlagReset) {
        queue_.clear();
        offset_ = current_.GetSize();
        sys_.flags |= kFlagReset;
        resume = true;
        room_.notify_all();
    } else if (!data.IsEmpty()) {
        if (!writeOpen_) return Closed;
        if (queue_.size() >= kCapacity) {
            if (timeoutMs == 0) return NoRoom;
            auto full = [this] { return queue_.size() >= kCapacity && writeOpen_; };
            if (timeoutMs > 0) {
                if (!room_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !full(); }))
                    return NoRoom;
            } else {
                room_.wait(lock, [&] { return !full(); });
            }
            if (!writeOpen_) return Closed;
        }
        queue_.push_back(std::move(data));
        if (queue_.size() == 1 && (!sendWindow_.IsValid() || !sendWindow_.IsEmpty())) resume = true;
    }
    if (((flags & kFlagLast) || error) && !sys_.finalStatus) {
        sys_.finalStatus = error ? *error : 0;
        sys_.message = text;
        writeOpen_ = false;
        room_.notify_all();
    }
    return Ok;
}

SendCtx::Slice SendCtx::GetNextDataSlice() {
    Slice s;
    if (!readOpen_) return s;
    if (offset_ >= current_.GetSize()) {
        current_ = Request::Data();
        offset_ = 0;
        if (queue_.empty()) {
            if (!writeOpen_) {
                readOpen_ = false;
                sys_.flags |= kFlagLast;
            }
            return s;
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
    }
    uint64_t limit = maxPayload_;
    if (sendWindow_.IsValid()) limit = std::min<uint64_t>(limit, sendWindow_.Get());
    const uint64_t size = current_.GetSize();
    if (offset_ + limit >= size) {
        s.len = size - offset_;
        if (!writeOpen_ && queue_.empty()) {
            readOpen_ = false;
            sys_.flags |= kFlagLast;
        }
    } else {
        sys_.flags |= kFlagMore;
        s.len = limit;
    }
    s.ptr = s.len ? current_.GetBuffer().data() + offset_ : nullptr;
    offset_ += s.len;
    if (sendWindow_.IsValid()) {
        const bool ok = sendWindow_.Decr(s.len);
        assert(ok);
        (void)ok;
    }
    return s;
}

void SendCtx::PackSystemField() {
    Request::Data::Packer& pk = header_.GetPacker();
    uint32_t n = 0;
    if (sys_.window.IsValid()) {
        sys_.flags |= kFlagWindow;
        ++n;
    }
    if (sys_.ack != 0) {
        sys_.flags |= kFlagAck;
        ++n;
    }
    if (sys_.NeedToIncludeError()) {
        sys_.flags |= kFlagError;
        ++n;
    }
    pk.pack_map(n);
    if (sys_.flags & kFlagWindow) {
        pk.pack_str(6);
        pk.pack_str_body("window", 6);
        pk.pack(sys_.window.Get());
    }
    if (sys_.flags & kFlagAck) {
        pk.pack_str(3);
        pk.pack_str_body("ack", 3);
        pk.pack(sys_.ack);
    }
    if (sys_.flags & kFlagError) {
        pk.pack_str(5);
        pk.pack_str_body("error", 5);
        pk.pack_map(2);
        pk.pack_str(4);
        pk.pack_str_body("code", 4);
        pk.pack(*sys_.finalStatus < 0 ? int32_t(Failed) : *sys_.finalStatus);
        pk.pack_str(7);
        pk.pack_str_body("message", 7);
        pk.pack_str(static_cast<uint32_t>(sys_.message.size()));
        pk.pack_str_body(sys_.message.data(), static_cast<uint32_t>(sys_.message.size()));
    }
}

void SendCtx::MakeHeader(uint64_t rid, uint64_t sid, size_t len) {
    header_.GetBuffer().clear();
    Request::Data::Packer& pk = header_.GetPacker();
    pk.pack_array(7);
    pk.pack_uint8(2);
    pk.pack(static_cast<int64_t>(utils::GetLocalTimeInMs()));
    pk.pack(rid);
    pk.pack(sid);
    PackSystemField();
    pk.pack(sys_.flags);
    pk.pack_bin(static_cast<uint32_t>(len));
}

Error SendCtx::GetMsg(uint64_t rid, uint64_t sid, const std::string& logTag, Buffers& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    if (stopped_) return Closed;
    const Slice s = GetNextDataSlice();
    if (s.len == 0 && !sys_.window.IsValid() && sys_.ack == 0 && (sys_.flags & ~uint32_t(kFlagMore)) == 0) {
        sys_.Clear();
        return NothingToSend;
    }
    MakeHeader(rid, sid, s.len);
    out.push_back(header_.AsAsioBuffer());
    if (s.len) out.push_back(boost::asio::buffer(s.ptr, s.len));
    if (s.len && s.ptr == current_.GetBuffer().data() && KDSP_TRACE_ON())
        KDSP_LOG(Trace) << "<" << logTag << "> GetMsg: Send new fragment (" << current_.GetSize() << " bytes):\n\t"
                        << DescribeUnit(current_.GetBuffer().data(), current_.GetSize());
    if (sys_.flags & kFlagReset) StopUnsafe(true);
    sys_.Clear();
    return Ok;
}

Error SendCtx::OnSystemMsg(const msgpack::object& msg, const msgpack::object& sys, const std::string& logTag,
                           bool& resume) {
    resume = false;
    const uint32_t flags = MsgFlags(msg);
    if (!(flags & (kFlagWindow | kFlagAck | kFlagReset))) return Ok;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return Ok;
    if ((flags & kFlagAck) && sendWindow_.IsValid()) {
        resume = sendWindow_.IsEmpty() && DataWaiting();
        const msgpack::object* ack = FindKey(sys, "ack", 3);
        if (!ack) throw msgpack::type_error();
        if (!sendWindow_.Incr(ack->as<uint32_t>())) {
            KDSP_LOG(Error) << "<" << logTag << "> OnSystemMsg: Failed to increase window";
            resume = false;
            return WindowOverflow;
        }
    }
    if (flags & kFlagReset) {
        StopUnsafe(true);
        resume = false;
    }
    return Ok;
}

bool SendCtx::Ack(unsigned long n) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t old = sys_.ack;
    sys_.ack = old + n;
    return old == 0;
}

void SendCtx::StopUnsafe(bool drop) {
    stopped_ = true;
    if (drop) queue_.clear();
    readOpen_ = writeOpen_ = false;
    room_.notify_all();
}

void SendCtx::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    StopUnsafe(true);
}

unsigned long SendCtx::GetMaxPayloadSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendWindow_.IsValid() ? std::min<uint64_t>(maxPayload_, sendWindow_.Get()) : maxPayload_;
}

bool SendCtx::IsReadClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !readOpen_;
}

bool SendCtx::IsStopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

// ---------------------------------------------------------------- RecvCtx

Response RecvCtx::PutNextDataSlice(const msgpack::object& payload, uint32_t flags, Error& failure) {
    failure = Ok;
    if (payload.type != msgpack::type::BIN) return Response();
    if (reassembly_.size() + payload.via.bin.size > kMaxResponseBytes) {
        failure = NoRoom;
        reassembly_.clear();
        reassembly_.shrink_to_fit();
        return Response();
    }
    // A unit in several slices starts with room for one as large as the
    // last, so that a stream's frames are not copied again as it grows.
    if (reassembly_.empty() && (flags & kFlagMore))
        reassembly_.reserve(
            std::min(kMaxResponseBytes, std::max<uint64_t>(lastUnitBytes_, 2 * uint64_t(payload.via.bin.size))));
    reassembly_.insert(reassembly_.end(), payload.via.bin.ptr, payload.via.bin.ptr + payload.via.bin.size);
    if ((flags & kFlagMore) || reassembly_.empty()) return Response();
    lastUnitBytes_ = reassembly_.size();
    msgpack::object_handle h = utils::msgpack::UnpackReferenced(reassembly_.data(), reassembly_.size());
    // The parsed object refers into the bytes: move them into the zone, so
    // they live exactly as long as the response.
    std::vector<char>* bytes = h.zone()->allocate<std::vector<char>>();
    bytes->swap(reassembly_);
    return Response(h, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), flags);
}

void RecvCtx::CloseWriteUnsafe(bool dropQueued, Error code) {
    if (!writeOpen_) return;
    if (dropQueued) queue_.clear();
    status_ = code == Ok ? Closed : code;
    writeOpen_ = false;
    if (queue_.empty()) readOpen_ = false;
    ready_.notify_all();
}

Error RecvCtx::PutMsg(const msgpack::object& msg, const msgpack::object& sys, const std::string& logTag) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!writeOpen_) return status_;
    const uint32_t flags = MsgFlags(msg);
    if (flags & (kFlagError | kFlagLast)) dataFinished_ = true;
    if (flags & kFlagError) {
        const int32_t code = ReadErrorCode(sys);
        CloseWriteUnsafe(true, static_cast<Error>(code));
        return static_cast<Error>(code == 0 ? Closed : code);
    }
    Error failure = Ok;
    Response r = PutNextDataSlice(msg.via.array.ptr[6], flags, failure);
    bool queued = false;
    if (failure == Ok && !r.IsEmpty()) {
        if (KDSP_TRACE_ON())
            KDSP_LOG(Trace) << "<" << logTag << "> PutMsg: Recv new fragment (" << r.GetSize() << " bytes)\n\t"
                            << utils::msgpack::ToText(r.AsObject());
        if (window_.IsValid()) {
            if (window_.Get() < r.GetSize()) {
                window_ = Window();
                failure = NoRoom;
            } else {
                window_.Decr(r.GetSize());
                queue_.push_back(std::move(r));
                queued = true;
            }
        } else if (r.IsLast() || queue_.size() < kCapacity) {
            queue_.push_back(std::move(r));
            queued = true;
        } else {
            failure = NoRoom;
        }
        if (queued) ready_.notify_one();
    }
    if (failure != Ok) {
        KDSP_LOG(Error) << "<" << logTag << "> PutMsg: Failed to enqueue response. Error " << int(failure);
        CloseWriteUnsafe(true, failure);
        return failure;
    }
    if (flags & kFlagLast) {
        CloseWriteUnsafe(false, Closed);
        return queued ? Ok : Closed;
    }
    return queued ? Ok : NothingToSend;
}

Error RecvCtx::GetData(Response& out, bool takeAck, int timeoutMs, unsigned long& ack) {
    std::unique_lock<std::mutex> lock(mutex_);
    ack = 0;
    auto ready = [this] { return !queue_.empty() || !writeOpen_ || !readOpen_; };
    if (timeoutMs > 0)
        ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    else if (timeoutMs < 0)
        ready_.wait(lock, ready);
    if (!readOpen_) return status_;
    bool popped = false;
    if (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        popped = true;
    }
    if (queue_.empty() && !writeOpen_) {
        readOpen_ = false;
        if (!popped) return status_;
    }
    if (popped && window_.IsValid()) pendingAck_ += out.GetSize();
    if (takeAck && window_.IsValid()) {
        ack = pendingAck_;
        pendingAck_ = 0;
        window_.Incr(ack);
    }
    return popped ? Ok : NoData;
}

unsigned long RecvCtx::TakeAck() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_.IsValid()) return 0;
    const uint64_t ack = pendingAck_;
    pendingAck_ = 0;
    window_.Incr(ack);
    return ack;
}

void RecvCtx::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writeOpen_) status_ = Cancelled;
    queue_.clear();
    readOpen_ = writeOpen_ = false;
    ready_.notify_all();
}

void RecvCtx::CloseWrite(bool dropQueued, Error code) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseWriteUnsafe(dropQueued, code);
}

bool RecvCtx::IsDataFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataFinished_;
}

bool RecvCtx::IsWriteClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !writeOpen_;
}

// ---------------------------------------------------------------- CancellableCb

void CancellableCb::Run(Request& request, bool last, const std::string& logTag) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (cancelled_.load() || cb_.empty()) return;
    if (last) cancelled_.store(true);
    try {
        cb_(request);
    } catch (const std::exception& e) {
        KDSP_LOG(Error) << "<" << logTag << "> Run: Run callback failed: " << e.what();
    } catch (...) {
        KDSP_LOG(Error) << "<" << logTag << "> Run: Run callback failed";
    }
}

void CancellableCb::Cancel() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    cancelled_.store(true);
}

// ---------------------------------------------------------------- KdspRequest

namespace {

// Walks the first unit as msgpack events until a string value under the key
// "method".
class MethodExtractor : public msgpack::null_visitor {
public:
    bool visit_str(const char* p, uint32_t n) {
        if (inValue_ && keyIsMethod_) {
            method = boost::string_view(p, n);
            return false;
        }
        if (inKey_) keyIsMethod_ = n == 6 && std::equal(p, p + 6, "method");
        return true;
    }
    bool start_map_key() {
        inKey_ = true;
        inValue_ = false;
        keyIsMethod_ = false;
        return true;
    }
    bool end_map_key() {
        inKey_ = false;
        return true;
    }
    bool start_map_value() {
        inValue_ = true;
        return true;
    }
    bool end_map_value() {
        inValue_ = false;
        keyIsMethod_ = false;
        return true;
    }
    bool start_array(uint32_t) { return Deeper(); }
    bool start_map(uint32_t) { return Deeper(); }
    bool start_array_item() {
        inValue_ = false;
        return true;
    }
    bool end_array() { return Shallower(); }
    bool end_map() { return Shallower(); }
    boost::string_view method;

private:
    bool Deeper() {
        inValue_ = false;
        return ++depth_ <= kMaxDepth;
    }
    bool Shallower() {
        --depth_;
        return true;
    }
    bool inKey_ = false, inValue_ = false, keyIsMethod_ = false;
    uint32_t depth_ = 0;
};

}  // namespace

boost::string_view KdspRequest::ExtractMethod(const Data& data) {
    MethodExtractor v;
    size_t off = 0;
    msgpack::parse(data.GetBuffer().data(), data.GetBuffer().size(), off, v);
    return v.method;
}

KdspRequest::KdspRequest(Data&& data, uint64_t id, const boost::function<void(Request&)>& callback,
                         Priority priority, unsigned int flags, const boost::weak_ptr<Endpoint>& endpoint,
                         unsigned long mtu, Window window)
    : cb_(callback),
      send_(mtu, window),
      recv_(window),
      endpoint_(endpoint),
      flags_(flags | SetupRequired),
      id_(id),
      method_(ExtractMethod(data).to_string()),
      priority_(priority),
      logTag_(method_ + "[" + std::to_string(id) + "]") {
    bool resume = false;
    send_.PutData(std::move(data), 0, resume);
}

void KdspRequest::Setup(Window w) {
    send_.Setup(w);
    flags_ &= ~uint32_t(SetupRequired);
}

void KdspRequest::ResumeSending() {
    if (boost::shared_ptr<Endpoint> ep = endpoint_.lock()) ep->ResumeSending();
}

Error KdspRequest::Send(Data&& data, int timeoutMs) {
    bool resume = false;
    const Error e = send_.PutData(std::move(data), timeoutMs, resume);
    if (resume) ResumeSending();
    return e;
}

Error KdspRequest::SendAck() { return SendAck(recv_.TakeAck()); }

Error KdspRequest::SendAck(unsigned long n) {
    if (n == 0) return Ok;
    if (send_.Ack(n)) ResumeSending();
    return Ok;
}

Error KdspRequest::Recv(Response& response, bool takeAck, int timeoutMs) {
    unsigned long ack = 0;
    const Error r = recv_.GetData(response, takeAck, timeoutMs, ack);
    SendAck(ack);
    return r;
}

void KdspRequest::Cancel() {
    if (cancelled_.exchange(true)) return;
    cb_.Cancel();
    // The reset is queued before the receiving side closes: a request whose
    // both sides are closed is dropped by the sender, and its reset with it.
    if (recv_.IsDataFinished())
        send_.Stop();
    else
        Terminate(Failed, "cancelled");
    recv_.Stop();
}

void KdspRequest::Terminate(Error code, const std::string& text) {
    Data d(code, text);
    d.AddReset();
    bool resume = false;
    send_.PutData(std::move(d), 0, resume);
    if (resume) ResumeSending();
}

void KdspRequest::Close(Error code) {
    send_.Stop();
    recv_.CloseWrite(false, code);
    RunCb(true);
}

void KdspRequest::Fail(const std::string& why) {
    Terminate(Failed, why);
    recv_.CloseWrite(true, Failed);
    RunCb(true);
}

void KdspRequest::PutMsg(const msgpack::object_handle& h) {
    const msgpack::object& msg = h.get();
    if (msg.type != msgpack::type::ARRAY || msg.via.array.size < 7) throw msgpack::type_error();
    const msgpack::object& sys = SysMap(msg);
    bool resume = false;
    const Error a = send_.OnSystemMsg(msg, sys, logTag_, resume);
    if (a != Ok) {
        recv_.CloseWrite(true, a);
        RunCb(true);
        Terminate(a, "incorrect system msg");
        return;
    }
    if (resume) ResumeSending();
    const Error b = recv_.PutMsg(msg, sys, logTag_);
    if (b == NothingToSend) return;
    if (b == Ok) {
        RunCb(IsOneShot());
        return;
    }
    RunCb(true);
    if (!recv_.IsDataFinished()) Terminate(b, "failed to process msg");
}

}  // namespace detail
}  // namespace kdsp
