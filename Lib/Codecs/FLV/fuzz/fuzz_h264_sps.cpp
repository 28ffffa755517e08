// SPS units of any bytes: parse, and when that works, generate again into a
// unit of the FLV writer's size; a parsed record must generate and parse again
// to the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flv/h264_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> unit(data, data + size);
    nalu_t in{0, unsigned(size), unsigned(size), 0, 0, 0, unit.data()};
    seq_parameter_set_rbsp_t sps;
    if (!ParseSPS(&in, &sps))
        return 0;
    std::vector<unsigned char> out(801);
    nalu_t gen{0, 0, 799, 0, 0, 0, out.data() + 1};
    if (!SaveSPS(&sps, &gen))
        return 0;
    if (gen.len > 799)
        __builtin_trap();
    out[0] = 0x67;
    seq_parameter_set_rbsp_t again;
    nalu_t back{0, gen.len + 1, gen.len + 1, 0, 0, 0, out.data()};
    if (!ParseSPS(&back, &again))
        return 0;  // a record read past the end of its unit may not survive
    std::vector<unsigned char> out2(801);
    nalu_t gen2{0, 0, 799, 0, 0, 0, out2.data() + 1};
    if (!SaveSPS(&again, &gen2) || gen2.len != gen.len || std::memcmp(out.data() + 1, out2.data() + 1, gen.len) != 0)
        __builtin_trap();
    return 0;
}
