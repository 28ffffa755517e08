// H.264 sequence parameter set reader and writer (ITU-T H.264 7.3.2.1.1 with
// the VUI of E.1.1 and the HRD of E.1.2, Exp-Golomb codes of 9.1).
//
// The FLV writer parses the SPS of every stream it sends into a record, sets
// the bitstream restriction so that no frame reordering is declared, and
// generates the SPS again. A parsed SPS generated again unchanged comes back
// bit for bit, except for the four reserved bits after constraint_set3_flag
// (constraint_set4/5 in later editions), which are written as 0.
//
// Free functions over plain records; every parse and every generation has
// its own reader or writer and bit count, so any number of threads may use
// them at once, each on its own records. Warnings go to the
// "mediacodec_flv" logger.
#pragma once

#include <cstdint>

// Room of the scratch buffers: the payload a parse looks at, and the largest
// payload a generation may produce.
constexpr int MAXSPSRBSPSIZE = 800;
constexpr int MAXRBSPSIZE = 64000;
constexpr int MAXIMUMVALUEOFcpb_cnt = 32;

struct hrd_parameters_t {
    int cpb_cnt_minus1;
    int bit_rate_scale;
    int cpb_size_scale;
    int bit_rate_value_minus1[MAXIMUMVALUEOFcpb_cnt];
    int cpb_size_value_minus1[MAXIMUMVALUEOFcpb_cnt];
    int cbr_flag[MAXIMUMVALUEOFcpb_cnt];
    int initial_cpb_removal_delay_length_minus1;
    int cpb_removal_delay_length_minus1;
    int dpb_output_delay_length_minus1;
    int time_offset_length;
};

struct seq_parameter_set_rbsp_t {
    int Valid;
    int profile_idc;
    int constrained_set0_flag;
    int constrained_set1_flag;
    int constrained_set2_flag;
    int constrained_set3_flag;
    int level_idc;
    int seq_parameter_set_id;
    int chroma_format_idc;
    int seq_scaling_matrix_present_flag;
    int seq_scaling_list_present_flag[12];
    // Values in raster order, and the deltas as they were read (scan order).
    int ScalingList4x4[6][16];
    int ScalingList8x8[6][64];
    int ScalingList4x4Delta[6][16];
    int ScalingList8x8Delta[6][64];
    int UseDefaultScalingMatrix4x4Flag[6];
    int UseDefaultScalingMatrix8x8Flag[6];
    int bit_depth_luma_minus8;
    int bit_depth_chroma_minus8;
    int log2_max_frame_num_minus4;
    int pic_order_cnt_type;
    int log2_max_pic_order_cnt_lsb_minus4;
    int delta_pic_order_always_zero_flag;
    int offset_for_non_ref_pic;
    int offset_for_top_to_bottom_field;
    int num_ref_frames_in_pic_order_cnt_cycle;
    int offset_for_ref_frame[256];
    int num_ref_frames;
    int gaps_in_frame_num_value_allowed_flag;
    int pic_width_in_mbs_minus1;
    int pic_height_in_map_units_minus1;
    int frame_mbs_only_flag;
    int mb_adaptive_frame_field_flag;
    int direct_8x8_inference_flag;
    int frame_cropping_flag;
    int frame_cropping_rect_left_offset;
    int frame_cropping_rect_right_offset;
    int frame_cropping_rect_top_offset;
    int frame_cropping_rect_bottom_offset;
    int vui_parameters_present_flag;
    struct {
        int aspect_ratio_info_present_flag;
        int aspect_ratio_idc;
        uint16_t sar_width;
        uint16_t sar_height;
        int overscan_info_present_flag;
        int overscan_appropriate_flag;
        int video_signal_type_present_flag;
        int video_format;
        int video_full_range_flag;
        int colour_description_present_flag;
        int colour_primaries;
        int transfer_characteristics;
        int matrix_coefficients;
        int chroma_loc_info_present_flag;
        int chroma_sample_loc_type_top_field;
        int chroma_sample_loc_type_bottom_field;
        int timing_info_present_flag;
        int num_units_in_tick;
        int time_scale;
        int fixed_frame_rate_flag;
        int nal_hrd_parameters_present_flag;
        hrd_parameters_t nal_hrd_parameters;
        int vcl_hrd_parameters_present_flag;
        hrd_parameters_t vcl_hrd_parameters;
        int low_delay_hrd_flag;
        int pic_struct_present_flag;
        int bitstream_restriction_flag;
        int motion_vectors_over_pic_boundaries_flag;
        int max_bytes_per_pic_denom;
        int max_bits_per_mb_denom;
        int log2_max_mv_length_vertical;
        int log2_max_mv_length_horizontal;
        int num_reorder_frames;
        int max_dec_frame_buffering;
    } vui_seq_parameters;
    int separate_colour_plane_flag;
    int lossless_qpprime_y_zero_flag;
};

// One NAL unit as the caller holds it; buf is not owned. For ParseSPS, buf
// holds the unit with its header byte and len counts it; SaveSPS writes the
// payload without header and needs max_size for its room.
struct nalu_t {
    int startcodeprefix_len;
    unsigned len;
    unsigned max_size;
    int forbidden_bit;
    int nal_reference_idc;
    int nal_unit_type;
    unsigned char* buf;
};

// Reader over a byte buffer; reads past the end give 0 bits (the position
// still moves). Exp-Golomb reads past the end fail.
struct BitstreamRead {
    int frame_bitoffset;
    int bitstream_length;  // bytes
    const unsigned char* streamBuffer;
};

struct datapartition_dec {
    BitstreamRead* bitstream;
};

// Writer into a byte buffer of byte_limit bytes. Writes that do not fit set
// overflow and are dropped; the generator then reports failure.
struct BitstreamWrite {
    int byte_pos;
    int bits_to_go;
    unsigned char byte_buf;
    unsigned char* streamBuffer;
    int byte_limit;
    bool overflow;
};

// Parses an SPS unit (header byte, then at most MAXSPSRBSPSIZE payload
// bytes; a longer unit is refused). True on success; the record is valid.
bool ParseSPS(nalu_t* nalu, seq_parameter_set_rbsp_t* sps);

// Generates the SPS payload into nalu->buf (emulation prevention applied,
// no header byte) and sets len, startcodeprefix_len 4, nal_unit_type 7 and
// nal_reference_idc 3. False (nalu untouched but for buf contents) when the
// result does not fit into max_size bytes.
bool SaveSPS(seq_parameter_set_rbsp_t* sps, nalu_t* nalu);

// The syntax reader: bits consumed, or -1.
int InterpretSPS(datapartition_dec* p, seq_parameter_set_rbsp_t* sps);
int ReadVUI(datapartition_dec* p, seq_parameter_set_rbsp_t* sps);
int ReadHRDParameters(datapartition_dec* p, hrd_parameters_t* hrd);

// The syntax writer into buf (room MAXRBSPSIZE bytes): the byte length, or
// -1 when the payload would not fit.
int GenerateSeq_parameter_set_rbsp(seq_parameter_set_rbsp_t* sps, unsigned char* buf);
int WriteHRDParameters(hrd_parameters_t* hrd, BitstreamWrite* bitstream);

// Length of the RBSP without its trailing zero bytes, or -1 when all are 0.
int RBSPtoSODB(const unsigned char* streamBuffer, int last_byte_pos);

// Element readers; each adds the bits it consumed to *bitCount. The trace
// name is for the reader's own debugging and reaches no output.
int read_u_v(int LenInBits, const char* tracestring, BitstreamRead* bitstream, int* bitCount);
bool read_u_1(const char* tracestring, BitstreamRead* bitstream, int* bitCount);
int read_ue_v(const char* tracestring, BitstreamRead* bitstream, int* bitCount);
int read_se_v(const char* tracestring, BitstreamRead* bitstream, int* bitCount);

// Element writers; each returns the bits written.
int write_u_v(int n, const char* tracestring, int value, BitstreamWrite* bitstream);
int write_u_1(const char* tracestring, int value, BitstreamWrite* bitstream);
int write_ue_v(const char* tracestring, int value, BitstreamWrite* bitstream);
int write_se_v(const char* tracestring, int value, BitstreamWrite* bitstream);
