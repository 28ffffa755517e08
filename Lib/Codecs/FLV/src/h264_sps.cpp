// H.264 SPS reader and writer; see the header for the contract.
#include "flv/h264_sps.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "flv_log.h"

namespace {

const unsigned char kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const unsigned char kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaInfo(int profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

int ReadBit(BitstreamRead* bs) {
    int pos = bs->frame_bitoffset++;
    if (pos < 0 || (pos >> 3) >= bs->bitstream_length)
        return 0;
    return (bs->streamBuffer[pos >> 3] >> (7 - (pos & 7))) & 1;
}

bool BitsLeft(const BitstreamRead* bs) { return bs->frame_bitoffset < bs->bitstream_length * 8; }

// Exp-Golomb code number; false when the code runs past the data or does
// not fit into 32 bits.
bool ReadCodeNum(BitstreamRead* bs, uint32_t* code, int* len) {
    int zeros = 0;
    for (;;) {
        if (!BitsLeft(bs))
            return false;
        if (ReadBit(bs))
            break;
        if (++zeros > 31)
            return false;
    }
    uint64_t info = 0;
    for (int i = 0; i < zeros; ++i) {
        if (!BitsLeft(bs))
            return false;
        info = (info << 1) | uint64_t(ReadBit(bs));
    }
    *code = uint32_t((uint64_t(1) << zeros) - 1 + info);
    *len = 2 * zeros + 1;
    return true;
}

void PutBit(BitstreamWrite* bs, int bit) {
    if (bs->overflow)
        return;
    bs->byte_buf = (unsigned char)((bs->byte_buf << 1) | (bit & 1));
    if (--bs->bits_to_go == 0) {
        if (bs->byte_pos >= bs->byte_limit) {
            bs->overflow = true;
            return;
        }
        bs->streamBuffer[bs->byte_pos++] = bs->byte_buf;
        bs->bits_to_go = 8;
        bs->byte_buf = 0;
    }
}

void PutBits(BitstreamWrite* bs, int n, uint64_t value) {
    for (int i = n - 1; i >= 0; --i)
        PutBit(bs, int((value >> i) & 1));
}

int writeUVLC2buffer(uint64_t codeNum, BitstreamWrite* bs) {
    int len = 0;
    while ((codeNum + 1) >> (len + 1))
        ++len;
    PutBits(bs, len, 0);
    PutBits(bs, len + 1, codeNum + 1);
    return 2 * len + 1;
}

int ReadScalingList(BitstreamRead* bs, int* list, int* delta, int size, int* useDefault, int* bits) {
    const unsigned char* scan = size == 16 ? kZigZag4x4 : kZigZag8x8;
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int d = read_se_v("   : delta_sl", bs, bits);
            delta[j] = d;
            next = int(((int64_t(last) + d) % 256 + 256) % 256);
            *useDefault = (j == 0 && next == 0);
        }
        list[scan[j]] = next == 0 ? last : next;
        last = list[scan[j]];
    }
    return 0;
}

void WriteScalingList(BitstreamWrite* bs, const int* delta, int size) {
    int last = 8;
    for (int j = 0; j < size; ++j) {
        int d = delta[j];
        while (d > 127)
            d -= 256;
        while (d < -128)
            d += 256;
        write_se_v("   : delta_sl", d, bs);
        int next = (last + d + 256) % 256;
        if (next == 0)
            break;
        last = next;
    }
}

}  // namespace

int read_u_v(int LenInBits, const char*, BitstreamRead* bitstream, int* bitCount) {
    uint32_t v = 0;
    for (int i = 0; i < LenInBits; ++i)
        v = (v << 1) | uint32_t(ReadBit(bitstream));
    *bitCount += LenInBits;
    return int(v);
}

bool read_u_1(const char* tracestring, BitstreamRead* bitstream, int* bitCount) {
    return read_u_v(1, tracestring, bitstream, bitCount) != 0;
}

int read_ue_v(const char*, BitstreamRead* bitstream, int* bitCount) {
    uint32_t code;
    int len;
    if (!ReadCodeNum(bitstream, &code, &len)) {
        ORV_LOG_WARNING(mediacodec_flv) << "read_ue_v: readSyntaxElement_VLC returned error";
        *bitCount -= 1;
        return 0;
    }
    *bitCount += len;
    return int(code);
}

int read_se_v(const char*, BitstreamRead* bitstream, int* bitCount) {
    uint32_t code;
    int len;
    if (!ReadCodeNum(bitstream, &code, &len)) {
        ORV_LOG_WARNING(mediacodec_flv) << "read_se_v: readSyntaxElement_VLC returned error";
        *bitCount -= 1;
        return 0;
    }
    *bitCount += len;
    int64_t k = code;
    return int((k & 1) ? (k + 1) / 2 : -(k / 2));
}

int write_u_v(int n, const char*, int value, BitstreamWrite* bitstream) {
    PutBits(bitstream, n, uint32_t(value));
    return n;
}

int write_u_1(const char* tracestring, int value, BitstreamWrite* bitstream) {
    return write_u_v(1, tracestring, value ? 1 : 0, bitstream);
}

int write_ue_v(const char*, int value, BitstreamWrite* bitstream) {
    return writeUVLC2buffer(uint32_t(value), bitstream);
}

int write_se_v(const char*, int value, BitstreamWrite* bitstream) {
    int64_t v = value;
    uint64_t code = v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v);
    return writeUVLC2buffer(code, bitstream);
}

int RBSPtoSODB(const unsigned char* streamBuffer, int last_byte_pos) {
    int n = last_byte_pos;
    while (n > 0 && streamBuffer[n - 1] == 0)
        --n;
    if (n == 0) {
        ORV_LOG_WARNING(mediacodec_flv) << "Panic: All zero data sequence in RBSP";
        return -1;
    }
    return n;
}

int ReadHRDParameters(datapartition_dec* p, hrd_parameters_t* hrd) {
    BitstreamRead* s = p->bitstream;
    int bits = 0;
    uint32_t cnt = uint32_t(read_ue_v("VUI: cpb_cnt_minus1", s, &bits));
    if (cnt > 31)
        return -1;
    hrd->cpb_cnt_minus1 = int(cnt);
    hrd->bit_rate_scale = read_u_v(4, "VUI: bit_rate_scale", s, &bits);
    hrd->cpb_size_scale = read_u_v(4, "VUI: cpb_size_scale", s, &bits);
    for (uint32_t i = 0; i <= cnt; ++i) {
        hrd->bit_rate_value_minus1[i] = read_ue_v("VUI: bit_rate_value_minus1", s, &bits);
        hrd->cpb_size_value_minus1[i] = read_ue_v("VUI: cpb_size_value_minus1", s, &bits);
        hrd->cbr_flag[i] = read_u_1("VUI: cbr_flag", s, &bits);
    }
    hrd->initial_cpb_removal_delay_length_minus1 = read_u_v(5, "VUI: initial_cpb_removal_delay_length_minus1", s, &bits);
    hrd->cpb_removal_delay_length_minus1 = read_u_v(5, "VUI: cpb_removal_delay_length_minus1", s, &bits);
    hrd->dpb_output_delay_length_minus1 = read_u_v(5, "VUI: dpb_output_delay_length_minus1", s, &bits);
    hrd->time_offset_length = read_u_v(5, "VUI: time_offset_length", s, &bits);
    return 0;
}

int ReadVUI(datapartition_dec* p, seq_parameter_set_rbsp_t* sps) {
    BitstreamRead* s = p->bitstream;
    int bits = 0;
    auto& v = sps->vui_seq_parameters;
    v.aspect_ratio_info_present_flag = read_u_1("VUI: aspect_ratio_info_present_flag", s, &bits);
    if (v.aspect_ratio_info_present_flag) {
        v.aspect_ratio_idc = read_u_v(8, "VUI: aspect_ratio_idc", s, &bits);
        if (v.aspect_ratio_idc == 255) {
            v.sar_width = uint16_t(read_u_v(16, "VUI: sar_width", s, &bits));
            v.sar_height = uint16_t(read_u_v(16, "VUI: sar_height", s, &bits));
        }
    }
    v.overscan_info_present_flag = read_u_1("VUI: overscan_info_present_flag", s, &bits);
    if (v.overscan_info_present_flag)
        v.overscan_appropriate_flag = read_u_1("VUI: overscan_appropriate_flag", s, &bits);
    v.video_signal_type_present_flag = read_u_1("VUI: video_signal_type_present_flag", s, &bits);
    if (v.video_signal_type_present_flag) {
        v.video_format = read_u_v(3, "VUI: video_format", s, &bits);
        v.video_full_range_flag = read_u_1("VUI: video_full_range_flag", s, &bits);
        v.colour_description_present_flag = read_u_1("VUI: color_description_present_flag", s, &bits);
        if (v.colour_description_present_flag) {
            v.colour_primaries = read_u_v(8, "VUI: colour_primaries", s, &bits);
            v.transfer_characteristics = read_u_v(8, "VUI: transfer_characteristics", s, &bits);
            v.matrix_coefficients = read_u_v(8, "VUI: matrix_coefficients", s, &bits);
        }
    }
    v.chroma_loc_info_present_flag = read_u_1("VUI: chroma_loc_info_present_flag", s, &bits);
    if (v.chroma_loc_info_present_flag) {
        v.chroma_sample_loc_type_top_field = read_ue_v("VUI: chroma_sample_loc_type_top_field", s, &bits);
        v.chroma_sample_loc_type_bottom_field = read_ue_v("VUI: chroma_sample_loc_type_bottom_field", s, &bits);
    }
    v.timing_info_present_flag = read_u_1("VUI: timing_info_present_flag", s, &bits);
    if (v.timing_info_present_flag) {
        v.num_units_in_tick = read_u_v(32, "VUI: num_units_in_tick", s, &bits);
        v.time_scale = read_u_v(32, "VUI: time_scale", s, &bits);
        v.fixed_frame_rate_flag = read_u_1("VUI: fixed_frame_rate_flag", s, &bits);
    }
    v.nal_hrd_parameters_present_flag = read_u_1("VUI: nal_hrd_parameters_present_flag", s, &bits);
    if (v.nal_hrd_parameters_present_flag && ReadHRDParameters(p, &v.nal_hrd_parameters) < 0)
        return -1;
    v.vcl_hrd_parameters_present_flag = read_u_1("VUI: vcl_hrd_parameters_present_flag", s, &bits);
    if (v.vcl_hrd_parameters_present_flag && ReadHRDParameters(p, &v.vcl_hrd_parameters) < 0)
        return -1;
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
        v.low_delay_hrd_flag = read_u_1("VUI: low_delay_hrd_flag", s, &bits);
    v.pic_struct_present_flag = read_u_1("VUI: pic_struct_present_flag", s, &bits);
    v.bitstream_restriction_flag = read_u_1("VUI: bitstream_restriction_flag", s, &bits);
    if (v.bitstream_restriction_flag) {
        v.motion_vectors_over_pic_boundaries_flag =
            read_u_1("VUI: motion_vectors_over_pic_boundaries_flag", s, &bits);
        v.max_bytes_per_pic_denom = read_ue_v("VUI: max_bytes_per_pic_denom", s, &bits);
        v.max_bits_per_mb_denom = read_ue_v("VUI: max_bits_per_mb_denom", s, &bits);
        v.log2_max_mv_length_horizontal = read_ue_v("VUI: log2_max_mv_length_horizontal", s, &bits);
        v.log2_max_mv_length_vertical = read_ue_v("VUI: log2_max_mv_length_vertical", s, &bits);
        v.num_reorder_frames = read_ue_v("VUI: num_reorder_frames", s, &bits);
        v.max_dec_frame_buffering = read_ue_v("VUI: max_dec_frame_buffering", s, &bits);
    }
    return 0;
}

int InterpretSPS(datapartition_dec* p, seq_parameter_set_rbsp_t* sps) {
    BitstreamRead* s = p->bitstream;
    int bits = 0;
    std::memset(sps, 0, sizeof(*sps));

    sps->profile_idc = read_u_v(8, "SPS: profile_idc", s, &bits);
    sps->constrained_set0_flag = read_u_1("SPS: constrained_set0_flag", s, &bits);
    sps->constrained_set1_flag = read_u_1("SPS: constrained_set1_flag", s, &bits);
    sps->constrained_set2_flag = read_u_1("SPS: constrained_set2_flag", s, &bits);
    sps->constrained_set3_flag = read_u_1("SPS: constrained_set3_flag", s, &bits);
    if (read_u_v(4, "SPS: reserved_zero_4bits", s, &bits) != 0)
        std::printf("Warning, reserved_zero flag not equal to 0. Possibly new constrained_setX flag introduced.\n");
    sps->level_idc = read_u_v(8, "SPS: level_idc", s, &bits);
    sps->seq_parameter_set_id = read_ue_v("SPS: seq_parameter_set_id", s, &bits);

    sps->chroma_format_idc = 1;
    sps->bit_depth_luma_minus8 = 0;
    sps->bit_depth_chroma_minus8 = 0;
    sps->separate_colour_plane_flag = 0;
    sps->lossless_qpprime_y_zero_flag = 0;
    if (HasChromaInfo(sps->profile_idc)) {
        sps->chroma_format_idc = read_ue_v("SPS: chroma_format_idc", s, &bits);
        if (sps->chroma_format_idc == 3)
            sps->separate_colour_plane_flag = read_u_1("SPS: separate_colour_plane_flag", s, &bits);
        sps->bit_depth_luma_minus8 = read_ue_v("SPS: bit_depth_luma_minus8", s, &bits);
        sps->bit_depth_chroma_minus8 = read_ue_v("SPS: bit_depth_chroma_minus8", s, &bits);
        sps->lossless_qpprime_y_zero_flag = read_u_1("SPS: lossless_qpprime_y_zero_flag", s, &bits);
        sps->seq_scaling_matrix_present_flag = read_u_1("SPS: seq_scaling_matrix_present_flag", s, &bits);
        if (sps->seq_scaling_matrix_present_flag) {
            int n = sps->chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < n; ++i) {
                sps->seq_scaling_list_present_flag[i] = read_u_1("SPS: seq_scaling_list_present_flag", s, &bits);
                if (!sps->seq_scaling_list_present_flag[i])
                    continue;
                if (i < 6)
                    ReadScalingList(s, sps->ScalingList4x4[i], sps->ScalingList4x4Delta[i], 16,
                                    &sps->UseDefaultScalingMatrix4x4Flag[i], &bits);
                else
                    ReadScalingList(s, sps->ScalingList8x8[i - 6], sps->ScalingList8x8Delta[i - 6], 64,
                                    &sps->UseDefaultScalingMatrix8x8Flag[i - 6], &bits);
            }
        }
    }

    sps->log2_max_frame_num_minus4 = read_ue_v("SPS: log2_max_frame_num_minus4", s, &bits);
    sps->pic_order_cnt_type = read_ue_v("SPS: pic_order_cnt_type", s, &bits);
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = read_ue_v("SPS: log2_max_pic_order_cnt_lsb_minus4", s, &bits);
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = read_u_1("SPS: delta_pic_order_always_zero_flag", s, &bits);
        sps->offset_for_non_ref_pic = read_se_v("SPS: offset_for_non_ref_pic", s, &bits);
        sps->offset_for_top_to_bottom_field = read_se_v("SPS: offset_for_top_to_bottom_field", s, &bits);
        uint32_t n = uint32_t(read_ue_v("SPS: num_ref_frames_in_pic_order_cnt_cycle", s, &bits));
        if (n > 256)
            return -1;
        sps->num_ref_frames_in_pic_order_cnt_cycle = int(n);
        for (uint32_t i = 0; i < n; ++i)
            sps->offset_for_ref_frame[i] = read_se_v("SPS: offset_for_ref_frame[i]", s, &bits);
    }
    sps->num_ref_frames = read_ue_v("SPS: num_ref_frames", s, &bits);
    sps->gaps_in_frame_num_value_allowed_flag = read_u_1("SPS: gaps_in_frame_num_value_allowed_flag", s, &bits);
    sps->pic_width_in_mbs_minus1 = read_ue_v("SPS: pic_width_in_mbs_minus1", s, &bits);
    sps->pic_height_in_map_units_minus1 = read_ue_v("SPS: pic_height_in_map_units_minus1", s, &bits);
    sps->frame_mbs_only_flag = read_u_1("SPS: frame_mbs_only_flag", s, &bits);
    if (!sps->frame_mbs_only_flag)
        sps->mb_adaptive_frame_field_flag = read_u_1("SPS: mb_adaptive_frame_field_flag", s, &bits);
    sps->direct_8x8_inference_flag = read_u_1("SPS: direct_8x8_inference_flag", s, &bits);
    sps->frame_cropping_flag = read_u_1("SPS: frame_cropping_flag", s, &bits);
    if (sps->frame_cropping_flag) {
        sps->frame_cropping_rect_left_offset = read_ue_v("SPS: frame_cropping_rect_left_offset", s, &bits);
        sps->frame_cropping_rect_right_offset = read_ue_v("SPS: frame_cropping_rect_right_offset", s, &bits);
        sps->frame_cropping_rect_top_offset = read_ue_v("SPS: frame_cropping_rect_top_offset", s, &bits);
        sps->frame_cropping_rect_bottom_offset = read_ue_v("SPS: frame_cropping_rect_bottom_offset", s, &bits);
    }
    sps->vui_parameters_present_flag = read_u_1("SPS: vui_parameters_present_flag", s, &bits);
    sps->vui_seq_parameters.matrix_coefficients = 2;
    if (sps->vui_parameters_present_flag && ReadVUI(p, sps) < 0)
        return -1;
    sps->Valid = 1;
    return s->frame_bitoffset;
}

bool ParseSPS(nalu_t* nalu, seq_parameter_set_rbsp_t* sps) {
    if (!nalu || !sps || !nalu->buf || nalu->len < 2 || nalu->len - 1 > unsigned(MAXSPSRBSPSIZE))
        return false;
    unsigned char rbsp[MAXSPSRBSPSIZE];
    int n = 0, zeros = 0;
    for (unsigned i = 1; i < nalu->len; ++i) {
        unsigned char b = nalu->buf[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        rbsp[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    int len = RBSPtoSODB(rbsp, n);
    if (len < 0)
        return false;
    BitstreamRead bs{0, len, rbsp};
    datapartition_dec part{&bs};
    return InterpretSPS(&part, sps) >= 0;
}

int WriteHRDParameters(hrd_parameters_t* hrd, BitstreamWrite* bs) {
    int bits = 0;
    int cnt = hrd->cpb_cnt_minus1;
    if (cnt < 0 || cnt > 31) {
        bs->overflow = true;
        return 0;
    }
    bits += write_ue_v("VUI: cpb_cnt_minus1", cnt, bs);
    bits += write_u_v(4, "VUI: bit_rate_scale", hrd->bit_rate_scale, bs);
    bits += write_u_v(4, "VUI: cpb_size_scale", hrd->cpb_size_scale, bs);
    for (int i = 0; i <= cnt; ++i) {
        bits += write_ue_v("VUI: bit_rate_value_minus1", hrd->bit_rate_value_minus1[i], bs);
        bits += write_ue_v("VUI: cpb_size_value_minus1", hrd->cpb_size_value_minus1[i], bs);
        bits += write_u_1("VUI: cbr_flag", hrd->cbr_flag[i], bs);
    }
    bits += write_u_v(5, "VUI: initial_cpb_removal_delay_length_minus1", hrd->initial_cpb_removal_delay_length_minus1, bs);
    bits += write_u_v(5, "VUI: cpb_removal_delay_length_minus1", hrd->cpb_removal_delay_length_minus1, bs);
    bits += write_u_v(5, "VUI: dpb_output_delay_length_minus1", hrd->dpb_output_delay_length_minus1, bs);
    bits += write_u_v(5, "VUI: time_offset_length", hrd->time_offset_length, bs);
    return bits;
}

int GenerateSeq_parameter_set_rbsp(seq_parameter_set_rbsp_t* sps, unsigned char* buf) {
    BitstreamWrite w{0, 8, 0, buf, MAXRBSPSIZE, false};
    BitstreamWrite* bs = &w;
    write_u_v(8, "SPS: profile_idc", sps->profile_idc, bs);
    write_u_1("SPS: constrained_set0_flag", sps->constrained_set0_flag, bs);
    write_u_1("SPS: constrained_set1_flag", sps->constrained_set1_flag, bs);
    write_u_1("SPS: constrained_set2_flag", sps->constrained_set2_flag, bs);
    write_u_1("SPS: constrained_set3_flag", sps->constrained_set3_flag, bs);
    write_u_v(4, "SPS: reserved_zero_4bits", 0, bs);
    write_u_v(8, "SPS: level_idc", sps->level_idc, bs);
    write_ue_v("SPS: seq_parameter_set_id", sps->seq_parameter_set_id, bs);
    // The same profiles as the reader: writing chroma fields the reader did
    // not read would corrupt the SPS.
    if (HasChromaInfo(sps->profile_idc)) {
        write_ue_v("SPS: chroma_format_idc", sps->chroma_format_idc, bs);
        if (sps->chroma_format_idc == 3)
            write_u_1("SPS: separate_colour_plane_flag", sps->separate_colour_plane_flag, bs);
        write_ue_v("SPS: bit_depth_luma_minus8", sps->bit_depth_luma_minus8, bs);
        write_ue_v("SPS: bit_depth_chroma_minus8", sps->bit_depth_chroma_minus8, bs);
        write_u_1("SPS: lossless_qpprime_y_zero_flag", sps->lossless_qpprime_y_zero_flag, bs);
        write_u_1("SPS: seq_scaling_matrix_present_flag", sps->seq_scaling_matrix_present_flag, bs);
        if (sps->seq_scaling_matrix_present_flag) {
            int n = sps->chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < n; ++i) {
                write_u_1("SPS: seq_scaling_list_present_flag", sps->seq_scaling_list_present_flag[i], bs);
                if (!sps->seq_scaling_list_present_flag[i])
                    continue;
                if (i < 6)
                    WriteScalingList(bs, sps->ScalingList4x4Delta[i], 16);
                else
                    WriteScalingList(bs, sps->ScalingList8x8Delta[i - 6], 64);
            }
        }
    }
    write_ue_v("SPS: log2_max_frame_num_minus4", sps->log2_max_frame_num_minus4, bs);
    write_ue_v("SPS: pic_order_cnt_type", sps->pic_order_cnt_type, bs);
    if (sps->pic_order_cnt_type == 0) {
        write_ue_v("SPS: log2_max_pic_order_cnt_lsb_minus4", sps->log2_max_pic_order_cnt_lsb_minus4, bs);
    } else if (sps->pic_order_cnt_type == 1) {
        write_u_1("SPS: delta_pic_order_always_zero_flag", sps->delta_pic_order_always_zero_flag, bs);
        write_se_v("SPS: offset_for_non_ref_pic", sps->offset_for_non_ref_pic, bs);
        write_se_v("SPS: offset_for_top_to_bottom_field", sps->offset_for_top_to_bottom_field, bs);
        int n = sps->num_ref_frames_in_pic_order_cnt_cycle;
        if (n < 0 || n > 256)
            return -1;
        write_ue_v("SPS: num_ref_frames_in_pic_order_cnt_cycle", n, bs);
        for (int i = 0; i < n; ++i)
            write_se_v("SPS: offset_for_ref_frame", sps->offset_for_ref_frame[i], bs);
    }
    write_ue_v("SPS: num_ref_frames", sps->num_ref_frames, bs);
    write_u_1("SPS: gaps_in_frame_num_value_allowed_flag", sps->gaps_in_frame_num_value_allowed_flag, bs);
    write_ue_v("SPS: pic_width_in_mbs_minus1", sps->pic_width_in_mbs_minus1, bs);
    write_ue_v("SPS: pic_height_in_map_units_minus1", sps->pic_height_in_map_units_minus1, bs);
    write_u_1("SPS: frame_mbs_only_flag", sps->frame_mbs_only_flag, bs);
    if (!sps->frame_mbs_only_flag)
        write_u_1("SPS: mb_adaptive_frame_field_flag", sps->mb_adaptive_frame_field_flag, bs);
    write_u_1("SPS: direct_8x8_inference_flag", sps->direct_8x8_inference_flag, bs);
    write_u_1("SPS: frame_cropping_flag", sps->frame_cropping_flag, bs);
    if (sps->frame_cropping_flag) {
        write_ue_v("SPS: frame_cropping_rect_left_offset", sps->frame_cropping_rect_left_offset, bs);
        write_ue_v("SPS: frame_cropping_rect_right_offset", sps->frame_cropping_rect_right_offset, bs);
        write_ue_v("SPS: frame_cropping_rect_top_offset", sps->frame_cropping_rect_top_offset, bs);
        write_ue_v("SPS: frame_cropping_rect_bottom_offset", sps->frame_cropping_rect_bottom_offset, bs);
    }
    write_u_1("SPS: vui_parameters_present_flag", sps->vui_parameters_present_flag, bs);
    if (sps->vui_parameters_present_flag) {
        auto& v = sps->vui_seq_parameters;
        write_u_1("VUI: aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag, bs);
        if (v.aspect_ratio_info_present_flag) {
            write_u_v(8, "VUI: aspect_ratio_idc", v.aspect_ratio_idc, bs);
            if (v.aspect_ratio_idc == 255) {
                write_u_v(16, "VUI: sar_width", v.sar_width, bs);
                write_u_v(16, "VUI: sar_height", v.sar_height, bs);
            }
        }
        write_u_1("VUI: overscan_info_present_flag", v.overscan_info_present_flag, bs);
        if (v.overscan_info_present_flag)
            write_u_1("VUI: overscan_appropriate_flag", v.overscan_appropriate_flag, bs);
        write_u_1("VUI: video_signal_type_present_flag", v.video_signal_type_present_flag, bs);
        if (v.video_signal_type_present_flag) {
            write_u_v(3, "VUI: video_format", v.video_format, bs);
            write_u_1("VUI: video_full_range_flag", v.video_full_range_flag, bs);
            write_u_1("VUI: color_description_present_flag", v.colour_description_present_flag, bs);
            if (v.colour_description_present_flag) {
                write_u_v(8, "VUI: colour_primaries", v.colour_primaries, bs);
                write_u_v(8, "VUI: transfer_characteristics", v.transfer_characteristics, bs);
                write_u_v(8, "VUI: matrix_coefficients", v.matrix_coefficients, bs);
            }
        }
        write_u_1("VUI: chroma_loc_info_present_flag", v.chroma_loc_info_present_flag, bs);
        if (v.chroma_loc_info_present_flag) {
            write_ue_v("VUI: chroma_sample_loc_type_top_field", v.chroma_sample_loc_type_top_field, bs);
            write_ue_v("VUI: chroma_sample_loc_type_bottom_field", v.chroma_sample_loc_type_bottom_field, bs);
        }
        write_u_1("VUI: timing_info_present_flag", v.timing_info_present_flag, bs);
        if (v.timing_info_present_flag) {
            write_u_v(32, "VUI: num_units_in_tick", v.num_units_in_tick, bs);
            write_u_v(32, "VUI: time_scale", v.time_scale, bs);
            write_u_1("VUI: fixed_frame_rate_flag", v.fixed_frame_rate_flag, bs);
        }
        write_u_1("VUI: nal_hrd_parameters_present_flag", v.nal_hrd_parameters_present_flag, bs);
        if (v.nal_hrd_parameters_present_flag)
            WriteHRDParameters(&v.nal_hrd_parameters, bs);
        write_u_1("VUI: vcl_hrd_parameters_present_flag", v.vcl_hrd_parameters_present_flag, bs);
        if (v.vcl_hrd_parameters_present_flag)
            WriteHRDParameters(&v.vcl_hrd_parameters, bs);
        if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
            write_u_1("VUI: low_delay_hrd_flag", v.low_delay_hrd_flag, bs);
        write_u_1("VUI: pic_struct_present_flag", v.pic_struct_present_flag, bs);
        write_u_1("VUI: bitstream_restriction_flag", v.bitstream_restriction_flag, bs);
        if (v.bitstream_restriction_flag) {
            write_u_1("VUI: motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag, bs);
            write_ue_v("VUI: max_bytes_per_pic_denom", v.max_bytes_per_pic_denom, bs);
            write_ue_v("VUI: max_bits_per_mb_denom", v.max_bits_per_mb_denom, bs);
            write_ue_v("VUI: log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal, bs);
            write_ue_v("VUI: log2_max_mv_length_vertical", v.log2_max_mv_length_vertical, bs);
            write_ue_v("VUI: num_reorder_frames", v.num_reorder_frames, bs);
            write_ue_v("VUI: max_dec_frame_buffering", v.max_dec_frame_buffering, bs);
        }
    }
    // rbsp_trailing_bits
    PutBit(bs, 1);
    while (bs->bits_to_go != 8)
        PutBit(bs, 0);
    if (bs->overflow)
        return -1;
    return bs->byte_pos;
}

bool SaveSPS(seq_parameter_set_rbsp_t* sps, nalu_t* nalu) {
    if (!sps || !nalu || !nalu->buf)
        return false;
    std::vector<unsigned char> rbsp(MAXRBSPSIZE);
    int n = GenerateSeq_parameter_set_rbsp(sps, rbsp.data());
    if (n < 0)
        return false;
    unsigned out = 0;
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char b = rbsp[size_t(i)];
        if (zeros >= 2 && b <= 3) {
            if (out >= nalu->max_size)
                return false;
            nalu->buf[out++] = 3;
            zeros = 0;
        }
        if (out >= nalu->max_size)
            return false;
        nalu->buf[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    nalu->len = out;
    nalu->startcodeprefix_len = 4;
    nalu->nal_unit_type = 7;
    nalu->nal_reference_idc = 3;
    return true;
}
