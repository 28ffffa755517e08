// The read path as the endpoint runs it: bytes into a bounded streaming
// unpacker that parses a message once the scan finds it whole (a whole
// message that does not parse is a fault of the scan, and aborts), each
// seven-element message routed by rid to one of
// three requests, whose halves apply its system fields and join its slices.
// Input: byte 0 picks the read chunk size; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <boost/make_shared.hpp>

#include "kdsp/msgpack_utils.h"
#include "kdsp/types.h"
#include "request_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + data[0];
    msgpack::unpacker u(&utils::msgpack::RefAll, nullptr, 1024, utils::msgpack::PeerLimits());
    utils::msgpack::MessageScan scan(kdsp::kMaxMessageBytes);
    boost::shared_ptr<kdsp::detail::KdspRequest> requests[3];
    for (int i = 0; i < 3; ++i)
        requests[i] = boost::make_shared<kdsp::detail::KdspRequest>(
            kdsp::Request::Data("m", 0), i, kdsp::Request::Callback(), kdsp::Normal, 0,
            boost::weak_ptr<kdsp::Endpoint>(), 64, i == 0 ? kdsp::Window() : kdsp::Window(1000 * i));
    try {
        for (size_t pos = 1; pos < size; pos += chunk) {
            const size_t n = std::min(chunk, size - pos);
            u.reserve_buffer(n);
            std::memcpy(u.buffer(), data + pos, n);
            u.buffer_consumed(n);
            msgpack::object_handle h;
            while (scan.Whole(u.nonparsed_buffer(), u.nonparsed_size())) {
                try {
                    if (!u.next(h)) std::abort();
                } catch (const msgpack::depth_size_overflow&) {
                    throw;  // the one limit the scan leaves to the parser
                } catch (const std::exception&) {
                    std::abort();
                }
                scan.Next();
                const msgpack::object& o = h.get();
                if (o.type != msgpack::type::ARRAY || o.via.array.size != 7) continue;
                if (o.via.array.ptr[2].type != msgpack::type::POSITIVE_INTEGER) continue;
                const uint64_t rid = o.via.array.ptr[2].via.u64;
                if (rid >= 3) continue;
                try {
                    requests[rid]->PutMsg(h);
                } catch (const std::exception&) {
                    requests[rid]->Fail("failed to process msg");
                }
                kdsp::Response r;
                while (requests[rid]->Recv(r, true, 0) == kdsp::Ok) utils::msgpack::ToText(r.AsObject());
                kdsp::detail::Buffers b;
                requests[rid]->GetMsg(0, b);
            }
        }
    } catch (const std::exception&) {
        // Bytes that are not msgpack, or past the limits: the connection ends.
    }
    return 0;
}
