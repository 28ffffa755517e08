#include "kdsp/msgpack_utils.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kdsp/types.h"
#include "utils/base64.h"

namespace utils {
namespace msgpack {

::msgpack::unpack_limit PeerLimits() {
    return ::msgpack::unpack_limit(kdsp::kMaxContainerEntries, kdsp::kMaxContainerEntries, kdsp::kMaxBlobBytes,
                                   kdsp::kMaxBlobBytes, kdsp::kMaxBlobBytes, kdsp::kMaxDepth);
}

bool RefAll(::msgpack::type::object_type, size_t, void*) { return true; }

namespace {

uint64_t BigEndian(const unsigned char* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

bool MessageScan::Whole(const char* data, size_t size) {
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    while (pending_ > 0 && pos_ < size) {
        const unsigned char t = d[pos_];
        unsigned head = 1;    // the header's bytes
        unsigned width = 0;   // of the length field behind the type byte
        uint64_t body = 0;    // bytes behind the header
        uint64_t entries = 0;
        bool container = false, map = false;
        if (t <= 0x7f || t >= 0xe0 || t == 0xc0 || t == 0xc2 || t == 0xc3) {
        } else if ((t & 0xf0) == 0x80 || (t & 0xf0) == 0x90) {
            container = true, map = (t & 0xf0) == 0x80, entries = t & 0x0f;
        } else if ((t & 0xe0) == 0xa0) {
            body = t & 0x1f;
        } else {
            switch (t) {
            case 0xc4: case 0xd9: width = 1; break;                      // bin8, str8
            case 0xc5: case 0xda: width = 2; break;                      // bin16, str16
            case 0xc6: case 0xdb: width = 4; break;                      // bin32, str32
            case 0xc7: width = 1, head = 2; break;                       // ext8: length, type
            case 0xc8: width = 2, head = 2; break;                       // ext16
            case 0xc9: width = 4, head = 2; break;                       // ext32
            case 0xca: body = 4; break;                                  // float32
            case 0xcb: body = 8; break;                                  // float64
            case 0xcc: case 0xd0: body = 1; break;                       // (u)int8
            case 0xcd: case 0xd1: body = 2; break;                       // (u)int16
            case 0xce: case 0xd2: body = 4; break;                       // (u)int32
            case 0xcf: case 0xd3: body = 8; break;                       // (u)int64
            case 0xd4: body = 2; break;                                  // fixext 1
            case 0xd5: body = 3; break;
            case 0xd6: body = 5; break;
            case 0xd7: body = 9; break;
            case 0xd8: body = 17; break;
            case 0xdc: case 0xde: width = 2, container = true, map = t == 0xde; break;
            case 0xdd: case 0xdf: width = 4, container = true, map = t == 0xdf; break;
            default: throw ::msgpack::parse_error("parse error");  // 0xc1
            }
        }
        if (width) {
            if (size - pos_ < 1 + width) return false;  // the length field is not in yet
            const uint64_t n = BigEndian(d + pos_ + 1, width);
            head += width;
            if (container)
                entries = n;
            else
                body = n;
        }
        if (entries > kdsp::kMaxContainerEntries)
            throw std::length_error("a container of " + std::to_string(entries) + " entries, more than " +
                                    std::to_string(kdsp::kMaxContainerEntries));
        if (body > kdsp::kMaxBlobBytes)
            throw std::length_error("a value of " + std::to_string(body) + " bytes, more than " +
                                    std::to_string(kdsp::kMaxBlobBytes));
        pos_ += head + body;
        pending_ += (map ? 2 : 1) * entries;
        --pending_;
        // Every value still to come takes a byte at least.
        if (pos_ + pending_ > max_)
            throw std::length_error("a message of at least " + std::to_string(pos_ + pending_) +
                                    " bytes, more than " + std::to_string(max_));
    }
    return pending_ == 0 && pos_ <= size;
}

namespace {

const char kMask[] = "\"***\"";

bool IsPasswordKey(const ::msgpack::object& k) {
    return k.type == ::msgpack::type::STR && k.via.str.size == 8 && std::string(k.via.str.ptr, 8) == "password";
}

void Render(const ::msgpack::object& o, std::ostream& os) {
    switch (o.type) {
    case ::msgpack::type::NIL: os << "nil"; break;
    case ::msgpack::type::BOOLEAN: os << (o.via.boolean ? "true" : "false"); break;
    case ::msgpack::type::POSITIVE_INTEGER: os << o.via.u64; break;
    case ::msgpack::type::NEGATIVE_INTEGER: os << o.via.i64; break;
    case ::msgpack::type::FLOAT32:
    case ::msgpack::type::FLOAT64: os << o.via.f64; break;
    case ::msgpack::type::STR: os << '"'; os.write(o.via.str.ptr, o.via.str.size); os << '"'; break;
    case ::msgpack::type::BIN: os << "\"<bin: " << o.via.bin.size << " bytes>\""; break;
    case ::msgpack::type::EXT: os << "\"<ext: " << o.via.ext.size << " bytes>\""; break;
    case ::msgpack::type::ARRAY:
        os << '[';
        for (uint32_t i = 0; i < o.via.array.size; ++i) {
            if (i) os << ", ";
            Render(o.via.array.ptr[i], os);
        }
        os << ']';
        break;
    case ::msgpack::type::MAP:
        os << '{';
        for (uint32_t i = 0; i < o.via.map.size; ++i) {
            if (i) os << ", ";
            Render(o.via.map.ptr[i].key, os);
            os << ": ";
            if (IsPasswordKey(o.via.map.ptr[i].key))
                os << kMask;
            else
                Render(o.via.map.ptr[i].val, os);
        }
        os << '}';
        break;
    }
}

// The same notation while parsing raw bytes.
class StreamPrinter : public ::msgpack::null_visitor {
public:
    explicit StreamPrinter(std::ostream& os) : os_(os) {}
    bool visit_nil() { return Out("nil"); }
    bool visit_boolean(bool v) { return Out(v ? "true" : "false"); }
    bool visit_positive_integer(uint64_t v) { return Out(std::to_string(v)); }
    bool visit_negative_integer(int64_t v) { return Out(std::to_string(v)); }
    bool visit_float32(float v) { return visit_float64(v); }
    bool visit_float64(double v) {
        std::ostringstream s;
        s << v;
        return Out(s.str());
    }
    bool visit_str(const char* p, uint32_t n) {
        if (inKey_) lastKeyPassword_ = n == 8 && std::string(p, n) == "password";
        return Out("\"" + std::string(p, n) + "\"");
    }
    bool visit_bin(const char*, uint32_t n) { return Out("\"<bin: " + std::to_string(n) + " bytes>\""); }
    bool visit_ext(const char*, uint32_t n) { return Out("\"<ext: " + std::to_string(n) + " bytes>\""); }
    bool start_array(uint32_t) { return Open("[", 0); }
    bool start_array_item() { return Sep(); }
    bool end_array() { return Close("]"); }
    bool start_map(uint32_t) { return Open("{", 0); }
    bool start_map_key() {
        lastKeyPassword_ = false;
        inKey_ = true;
        return Sep();
    }
    bool end_map_key() {
        inKey_ = false;
        return Out(": ");
    }
    bool start_map_value() {
        if (lastKeyPassword_ && masked_ == 0) {
            Out(kMask);
            masked_ = depth_ + 1;
        }
        return true;
    }
    bool end_map_value() {
        if (masked_ == depth_ + 1) masked_ = 0;
        return true;
    }
    bool end_map() { return Close("}"); }
    void parse_error(size_t, size_t) { error_ = true; }
    void insufficient_bytes(size_t, size_t) { incomplete_ = true; }
    bool error_ = false, incomplete_ = false;

private:
    bool Out(const std::string& s) {
        if (masked_ == 0) os_ << s;
        return true;
    }
    bool Open(const char* s, int) {
        Out(s);
        first_.push_back(true);
        if (++depth_ > kdsp::kMaxDepth) error_ = true;
        return !error_;
    }
    bool Close(const char* s) {
        if (!first_.empty()) first_.pop_back();
        --depth_;
        return Out(s);
    }
    bool Sep() {
        if (!first_.empty()) {
            if (!first_.back()) Out(", ");
            first_.back() = false;
        }
        return true;
    }

    std::ostream& os_;
    std::vector<bool> first_;
    uint32_t depth_ = 0;
    uint32_t masked_ = 0;
    bool inKey_ = false;
    bool lastKeyPassword_ = false;
};

}  // namespace

::msgpack::object_handle UnpackReferenced(const char* data, size_t size) {
    return ::msgpack::unpack(data, size, &RefAll, nullptr, PeerLimits());
}

bool Visit(const ::msgpack::object& o, PrintVisitor& v) {
    Render(o, v.Stream());
    return true;
}

void VisitBuffer(const char* data, size_t size, PrintVisitor& v) {
    StreamPrinter p(v.Stream());
    size_t off = 0;
    const bool ok = ::msgpack::parse(data, size, off, p);
    if (!ok) {
        if (p.incomplete_)
            v.Stream() << "... <incomplete>";
        else
            v.Stream() << "... <error>";
    }
}

std::string ToText(const ::msgpack::object& o) {
    std::ostringstream s;
    PrintVisitor v(s);
    Visit(o, v);
    return s.str();
}

std::string BufferToText(const char* data, size_t size) {
    std::ostringstream s;
    PrintVisitor v(s);
    VisitBuffer(data, size, v);
    return s.str();
}

}  // namespace msgpack
}  // namespace utils

namespace utils {
namespace msgpack {
namespace detail {

void ThrowTooDeep() {
    throw ::msgpack::depth_size_overflow("nesting deeper than " + std::to_string(kMaxJsonDepth));
}

namespace {

void ToJson(const ::msgpack::object& in, Json::Value& out, unsigned depth) {
    using ::msgpack::type::object_type;
    switch (in.type) {
    case object_type::NIL:
    case object_type::EXT: out = Json::Value(); break;
    case object_type::BOOLEAN: out = in.via.boolean; break;
    case object_type::POSITIVE_INTEGER: out = Json::UInt64(in.via.u64); break;
    case object_type::NEGATIVE_INTEGER: out = Json::Int64(in.via.i64); break;
    case object_type::FLOAT32:
    case object_type::FLOAT64: out = in.via.f64; break;
    case object_type::STR: out = Json::Value(in.via.str.ptr, in.via.str.ptr + in.via.str.size); break;
    case object_type::BIN: {
        std::string b64;
        if (utils::Base64Encode(in.via.bin.ptr, in.via.bin.size, &b64)) out = b64;
        break;
    }
    case object_type::ARRAY:
        if (depth >= kMaxJsonDepth) ThrowTooDeep();
        for (uint32_t i = 0; i < in.via.array.size; ++i) {
            Json::Value v;
            ToJson(in.via.array.ptr[i], v, depth + 1);
            out.append(std::move(v));
        }
        break;
    case object_type::MAP:
        if (depth >= kMaxJsonDepth) ThrowTooDeep();
        for (uint32_t i = 0; i < in.via.map.size; ++i) {
            const ::msgpack::object_kv& kv = in.via.map.ptr[i];
            if (kv.key.type != object_type::STR) continue;
            Json::Value v;
            ToJson(kv.val, v, depth + 1);
            out[std::string(kv.key.via.str.ptr, kv.key.via.str.size)] = std::move(v);
        }
        break;
    }
}

}  // namespace
}  // namespace detail
}  // namespace msgpack
}  // namespace utils

namespace msgpack {
MSGPACK_API_VERSION_NAMESPACE(MSGPACK_DEFAULT_API_NS) {
namespace adaptor {

const ::msgpack::object& convert<Json::Value>::operator()(const ::msgpack::object& in, Json::Value& out) const {
    utils::msgpack::detail::ToJson(in, out, 0);
    return in;
}

}  // namespace adaptor
}
}  // namespace msgpack
