// msgpack helpers of the client: bounded parsing, a text rendering for logs
// (values of a "password" key are masked), and conversion to JSON. Pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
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

namespace msgpack {
MSGPACK_API_VERSION_NAMESPACE(MSGPACK_DEFAULT_API_NS) {
namespace adaptor {

// nil and ext give null; bool; integers; floats as double; str; bin as
// Base64; arrays append; maps set members with string keys (others skipped).
template <>
struct convert<Json::Value> {
    const ::msgpack::object& operator()(const ::msgpack::object& in, Json::Value& out) const;
};

}  // namespace adaptor
}
}  // namespace msgpack
