// The SPS reader and writer: real encoder output comes back bit for bit, and
// damaged units are refused or read as far as they go.
#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include <cstring>

#include "flv/h264_sps.h"
#include "flv_test_util.h"

using flvtest::Bytes;

namespace {

Bytes FirstSps(const std::string& name, const std::vector<std::string>& encode, const std::string& pixFmt = "yuv420p",
               const std::string& size = "320x240") {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", "1",
                                     "-pix_fmt", pixFmt};
    args.insert(args.end(), encode.begin(), encode.end());
    args.insert(args.end(), {"-f", "h264"});
    for (const Bytes& u : flvtest::SplitAnnexB(flvtest::MakeBytes(name, args)))
        if ((u[0] & 0x1F) == 7)
            return u;
    ADD_FAILURE() << "no SPS in " << name;
    return {};
}

bool Parse(Bytes unit, seq_parameter_set_rbsp_t* sps) {
    nalu_t n{0, unsigned(unit.size()), unsigned(unit.size()), 0, 0, 0, unit.data()};
    return ParseSPS(&n, sps);
}

// Header byte of `unit` followed by the generated payload.
Bytes Save(seq_parameter_set_rbsp_t* sps, uint8_t header, unsigned room = 799) {
    Bytes out(room + 1);
    nalu_t n{0, 0, room, 0, 0, 0, out.data() + 1};
    if (!SaveSPS(sps, &n))
        return {};
    EXPECT_EQ(n.nal_unit_type, 7);
    EXPECT_EQ(n.nal_reference_idc, 3);
    EXPECT_EQ(n.startcodeprefix_len, 4);
    out[0] = header;
    out.resize(n.len + 1);
    return out;
}

}  // namespace

TEST(H264Sps, GivenEncoderSpsOfManyProfiles_WhenParsedAndSavedAgain_ThenBytesAreTheSame) {
    struct Case {
        const char* name;
        std::vector<std::string> encode;
        const char* pixFmt;
        int profile;
    } cases[] = {
        {"sps_baseline.h264", {"-c:v", "libx264", "-profile:v", "baseline"}, "yuv420p", 66},
        {"sps_main.h264", {"-c:v", "libx264", "-profile:v", "main"}, "yuv420p", 77},
        {"sps_high_cqm.h264", {"-c:v", "libx264", "-x264-params", "cqm=jvt"}, "yuv420p", 100},
        {"sps_high422.h264", {"-c:v", "libx264"}, "yuv422p", 122},
        {"sps_high444.h264", {"-c:v", "libx264"}, "yuv444p", 244},
        {"sps_interlaced_hrd.h264",
         {"-c:v", "libx264", "-x264-params", "interlaced=1:nal-hrd=vbr:vbv-maxrate=800:vbv-bufsize=800"},
         "yuv420p", 100},
        {"sps_poc1.h264", {"-c:v", "libx264", "-bf", "0", "-x264-params", "keyint=1"}, "yuv420p", 100},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes unit = FirstSps(c.name, c.encode, c.pixFmt);
        seq_parameter_set_rbsp_t sps;
        ASSERT_TRUE(Parse(unit, &sps));
        EXPECT_EQ(sps.Valid, 1);
        EXPECT_EQ(sps.profile_idc, c.profile);
        EXPECT_EQ(Save(&sps, unit[0]), unit);
    }
}

TEST(H264Sps, GivenScalingMatrices_ThenListsRoundTripAndFfmpegReadsThem) {
    Bytes stream = flvtest::MakeBytes("scaling_base.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                                           "-frames:v", "1", "-c:v", "libx264", "-f", "h264"});
    std::vector<Bytes> units = flvtest::SplitAnnexB(stream);
    Bytes* unit = nullptr;
    for (Bytes& u : units)
        if ((u[0] & 0x1F) == 7)
            unit = &u;
    ASSERT_NE(unit, nullptr);
    seq_parameter_set_rbsp_t sps;
    ASSERT_TRUE(Parse(*unit, &sps));
    ASSERT_EQ(sps.profile_idc, 100);
    // List 0 explicit (ends early on a zero next scale), list 6 "use default".
    sps.seq_scaling_matrix_present_flag = 1;
    sps.seq_scaling_list_present_flag[0] = 1;
    const int deltas[5] = {8, -3, 120, -130, 0};
    for (int i = 0; i < 5; ++i)
        sps.ScalingList4x4Delta[0][i] = deltas[i];
    sps.ScalingList4x4Delta[0][4] = -3;  // next scale 0: the list ends
    sps.seq_scaling_list_present_flag[6] = 1;
    sps.ScalingList8x8Delta[0][0] = -8;
    Bytes saved = Save(&sps, (*unit)[0]);
    seq_parameter_set_rbsp_t again;
    ASSERT_TRUE(Parse(saved, &again));
    EXPECT_EQ(again.ScalingList4x4[0][0], 16);
    EXPECT_EQ(again.ScalingList4x4[0][1], 13);
    EXPECT_EQ(again.UseDefaultScalingMatrix8x8Flag[0], 1);
    EXPECT_EQ(again.UseDefaultScalingMatrix4x4Flag[0], 0);
    EXPECT_EQ(Save(&again, (*unit)[0]), saved);

    *unit = saved;
    std::string path = flvtest::WorkDir() + "/scaling.h264";
    flvtest::WriteAll(path, flvtest::JoinAnnexB(units));
    std::string trace;
    ASSERT_EQ(flvtest::RunTool({"ffmpeg", "-hide_banner", "-f", "h264", "-i", path, "-c", "copy", "-bsf:v",
                                "trace_headers", "-f", "null", "-"},
                               &trace),
              0);
    size_t flag = trace.find("seq_scaling_matrix_present_flag");
    ASSERT_NE(flag, std::string::npos);
    EXPECT_EQ(trace.substr(trace.find('\n', flag) - 3, 3), "= 1");
    EXPECT_NE(trace.find("delta_scale"), std::string::npos);
    EXPECT_NE(trace.find("pic_width_in_mbs_minus1"), std::string::npos) << "read past the lists";
}

TEST(H264Sps, GivenZeroBytesInThePayload_ThenEmulationPreventionIsAddedAndRemoved) {
    Bytes unit = FirstSps("sps_baseline.h264", {"-c:v", "libx264", "-profile:v", "baseline"});
    seq_parameter_set_rbsp_t sps;
    ASSERT_TRUE(Parse(unit, &sps));
    sps.constrained_set0_flag = sps.constrained_set1_flag = sps.constrained_set2_flag = sps.constrained_set3_flag = 0;
    sps.level_idc = 0;
    sps.seq_parameter_set_id = 63;  // 42 00 00 then 0x02 (six leading zeros of ue(63))
    Bytes saved = Save(&sps, unit[0]);
    ASSERT_GE(saved.size(), 5u);
    EXPECT_EQ(saved[2], 0x00);
    EXPECT_EQ(saved[3], 0x00);
    EXPECT_EQ(saved[4], 0x03);
    seq_parameter_set_rbsp_t again;
    ASSERT_TRUE(Parse(saved, &again));
    EXPECT_EQ(again.level_idc, 0);
    EXPECT_EQ(again.pic_width_in_mbs_minus1, sps.pic_width_in_mbs_minus1);
    EXPECT_EQ(Save(&again, unit[0]), saved);
}

TEST(H264Sps, GivenReservedBitsSet_ThenTheyAreReportedAndWrittenAsZero) {
    Bytes unit = FirstSps("sps_main.h264", {"-c:v", "libx264", "-profile:v", "main"});
    Bytes marked = unit;
    marked[2] |= 0x0C;  // constraint_set4/5
    seq_parameter_set_rbsp_t sps;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Parse(marked, &sps));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning, reserved_zero flag not equal to 0"),
              std::string::npos);
    EXPECT_EQ(Save(&sps, unit[0]), unit);
}

TEST(H264Sps, GivenBrokenUnits_ThenParseFailsOrReadsWhatIsThere) {
    kvtest::LogCapture log({"mediacodec"});
    seq_parameter_set_rbsp_t sps;

    EXPECT_FALSE(Parse(Bytes{0x67, 0, 0, 0, 0}, &sps));
    EXPECT_TRUE(log.Has("Panic: All zero data sequence in RBSP"));

    EXPECT_FALSE(Parse(Bytes{0x67}, &sps));
    Bytes tooLong(802, 0x55);
    tooLong[0] = 0x67;
    EXPECT_FALSE(Parse(tooLong, &sps));

    // Cut inside the VUI: what is missing reads as 0.
    Bytes unit = FirstSps("sps_main.h264", {"-c:v", "libx264", "-profile:v", "main"});
    seq_parameter_set_rbsp_t full;
    ASSERT_TRUE(Parse(unit, &full));
    ASSERT_EQ(full.vui_parameters_present_flag, 1);
    ASSERT_EQ(full.vui_seq_parameters.bitstream_restriction_flag, 1);
    Bytes cut(unit.begin(), unit.end() - 3);
    ASSERT_TRUE(Parse(cut, &sps));
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, full.pic_width_in_mbs_minus1);
    EXPECT_EQ(sps.vui_seq_parameters.max_dec_frame_buffering, 0);

    // pic_order_cnt cycle and HRD counts beyond their arrays fail the parse.
    seq_parameter_set_rbsp_t bad = full;
    bad.pic_order_cnt_type = 1;
    bad.num_ref_frames_in_pic_order_cnt_cycle = 256;
    Bytes ok = Save(&bad, unit[0], 799);
    ASSERT_FALSE(ok.empty());
    EXPECT_TRUE(Parse(ok, &sps));
    bad.num_ref_frames_in_pic_order_cnt_cycle = 257;
    EXPECT_TRUE(Save(&bad, unit[0]).empty()) << "the writer refuses a cycle its reader would refuse";
}

TEST(H264Sps, GivenTooLittleRoom_ThenSaveRefuses) {
    Bytes unit = FirstSps("sps_main.h264", {"-c:v", "libx264", "-profile:v", "main"});
    seq_parameter_set_rbsp_t sps;
    ASSERT_TRUE(Parse(unit, &sps));
    EXPECT_TRUE(Save(&sps, unit[0], unsigned(unit.size() - 2)).empty());
    EXPECT_EQ(Save(&sps, unit[0], unsigned(unit.size() - 1)), unit);
    // A payload of maximal values still fits the generator's scratch.
    sps.pic_order_cnt_type = 1;
    sps.num_ref_frames_in_pic_order_cnt_cycle = 256;
    for (int& o : sps.offset_for_ref_frame)
        o = -2147483647;
    Bytes big = Save(&sps, unit[0], 60000);
    ASSERT_FALSE(big.empty());
    EXPECT_TRUE(Save(&sps, unit[0], 799).empty());
}
