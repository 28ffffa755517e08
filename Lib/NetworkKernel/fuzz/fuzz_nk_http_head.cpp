// The exact HTTP reply receiver over fuzzer-made heads: the input is seeded
// as bytes already taken from a connection, so the end-of-head search, the
// Content-Length field and the header callback run without a kernel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "NetworkKernel/HttpReciever.h"

namespace {

struct Owner : CHTTPRecieverDirectCallback {
    int OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int bHaveData,
                            unsigned int& bRecvNext) override {
        volatile unsigned char sink = length ? data[length - 1] : 0;
        (void)sink;
        bRecvNext = bHaveData;
        return 1;
    }
    int OnProcessHTTPData(unsigned char*, unsigned int, unsigned int, unsigned int&) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> buffer(1024);
    Owner owner;
    CHTTPRecieverDirect receiver;
    receiver.Init(static_cast<unsigned>(buffer.size()), buffer.data(), nullptr, &owner);
    std::vector<unsigned char> seed(data, data + size);
    receiver.SetDataAndRecv(seed.data(), static_cast<unsigned>(seed.size()));
    return 0;
}
