// msgpack helpers of the client: bounded parsing, a text rendering for logs
// (values of a "password" key are masked), and conversion to JSON. Pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <json/value.h>
#include <msgpack.hpp>

namespace utils {
namespace msgpack {

// The parse limits of everything the client takes from a peer.
::msgpack::unpack_limit PeerLimits();
// A reference function that leaves every str, bin and ext in the parsed
// buffer instead of copying it into the zone.
bool RefAll(::msgpack::type::object_type, size_t, void*);
// Parses one object from the start of the buffer within PeerLimits, with
// strings, bins and extensions referring into the buffer. Throws the msgpack
// parse or size errors.
::msgpack::object_handle UnpackReferenced(const char* data, size_t size);

// Follows one message's bytes as they arrive without building anything from
// them, and says when the message is whole. The parser reserves the room for
// every container a header announces before its entries are in; fed only
// whole messages, it never holds more than the bytes received call for.
// Headers that already announce more than PeerLimits allows, or a message of
// more than maxBytes, are refused as soon as they are seen. One thread at a
// time.
class MessageScan {
public:
    explicit MessageScan(uint64_t maxBytes) : max_(maxBytes) {}
    // data: the unparsed bytes, the message's first at data[0]; each call
    // reads only what came after the last call's position. Throws
    // ::msgpack::parse_error for a byte that starts no value and
    // std::length_error for announced sizes over the limits.
    bool Whole(const char* data, size_t size);
    // The whole message was taken out: the next one starts.
    void Next() { pos_ = 0, pending_ = 1; }

private:
    uint64_t max_;
    uint64_t pos_ = 0;      // where the next value's header starts
    uint64_t pending_ = 1;  // values still to come, each at least one byte
};

// Renders an object: nil, true, 42, "text", [a, b], {k: v}, "<bin: N bytes>".
class PrintVisitor {
public:
    explicit PrintVisitor(std::ostream& os) : os_(os) {}
    std::ostream& Stream() { return os_; }

private:
    std::ostream& os_;
};
bool Visit(const ::msgpack::object& o, PrintVisitor& v);
// Renders the bytes while parsing them; appends "... <incomplete>" when they
// end inside an object and "... <error>" at bytes that are not msgpack.
void VisitBuffer(const char* data, size_t size, PrintVisitor& v);

std::string ToText(const ::msgpack::object& o);
std::string BufferToText(const char* data, size_t size);

}  // namespace msgpack
}  // namespace utils

namespace utils {
namespace msgpack {

// The deepest nesting of arrays and maps the JSON conversions take, the same
// as the parse limit of what a peer sends; deeper values raise
// ::msgpack::depth_size_overflow.
constexpr unsigned kMaxJsonDepth = 64;

namespace detail {
void ThrowTooDeep();

template <typename Stream>
void PackJson(::msgpack::packer<Stream>& o, const Json::Value& v, unsigned depth) {
    switch (v.type()) {
    case Json::nullValue: o.pack_nil(); break;
    case Json::intValue: o.pack_int64(v.asInt64()); break;
    case Json::uintValue: o.pack_uint64(v.asUInt64()); break;
    case Json::realValue: {
        // Always float 64: the packer's pack_double writes whole numbers as
        // integers. A body call appends bytes as they are.
        const double d = v.asDouble();
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof(bits));
        char buf[9];
        buf[0] = static_cast<char>(0xcbu);
        for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
        o.pack_str_body(buf, 9);
        break;
    }
    case Json::booleanValue:
        if (v.asBool())
            o.pack_true();
        else
            o.pack_false();
        break;
    case Json::stringValue: {
        const char* b = nullptr;
        const char* e = nullptr;
        v.getString(&b, &e);
        const size_t n = b ? static_cast<size_t>(e - b) : 0;
        if (n > 0xffffffffu) throw ::msgpack::container_size_overflow("str size overflow");
        o.pack_str(static_cast<uint32_t>(n));
        o.pack_str_body(b, static_cast<uint32_t>(n));
        break;
    }
    case Json::arrayValue:
        if (depth >= kMaxJsonDepth) ThrowTooDeep();
        o.pack_array(v.size());
        for (const Json::Value& e : v) PackJson(o, e, depth + 1);
        break;
    case Json::objectValue:
        if (depth >= kMaxJsonDepth) ThrowTooDeep();
        o.pack_map(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* b = nullptr;
            const char* e = nullptr;
            b = it.memberName(&e);
            const size_t n = b ? static_cast<size_t>(e - b) : 0;
            o.pack_str(static_cast<uint32_t>(n));
            o.pack_str_body(b, static_cast<uint32_t>(n));
            PackJson(o, *it, depth + 1);
        }
        break;
    }
}
}  // namespace detail

}  // namespace msgpack
}  // namespace utils

namespace msgpack {
MSGPACK_API_VERSION_NAMESPACE(MSGPACK_DEFAULT_API_NS) {
namespace adaptor {

// nil and ext give null; bool; positive integers unsigned, negative signed;
// floats as double; str as its bytes; bin as Base64; arrays append and maps
// set members with string keys (others skipped, a later key wins), each from
// a fresh value; an empty array or map leaves the target as given. Nesting
// deeper than kMaxJsonDepth throws.
template <>
struct convert<Json::Value> {
    const ::msgpack::object& operator()(const ::msgpack::object& in, Json::Value& out) const;
};

// The shortest msgpack form of each value: integers by value, reals as float
// 64, strings as str, objects as maps in the value's own (name) order.
// Nesting deeper than kMaxJsonDepth throws.
template <>
struct pack<Json::Value> {
    template <typename Stream>
    ::msgpack::packer<Stream>& operator()(::msgpack::packer<Stream>& o, const Json::Value& v) const {
        utils::msgpack::detail::PackJson(o, v, 0);
        return o;
    }
};

}  // namespace adaptor
}
}  // namespace msgpack
