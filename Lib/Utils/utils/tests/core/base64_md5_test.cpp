#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/base64.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::string StripNewline(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

TEST(Base64, EncodeDecodeEdgeCases) {
    std::string out = "old";
    EXPECT_TRUE(utils::Base64Encode("", 0, &out));
    EXPECT_EQ("", out);
    EXPECT_FALSE(utils::Base64Encode("abc", 3, nullptr));
    EXPECT_TRUE(utils::Base64Encode("foob", 4, &out));
    EXPECT_EQ("Zm9vYg==", out);

    out = "old";
    EXPECT_TRUE(utils::Base64Decode("", &out));
    EXPECT_EQ("", out);
    EXPECT_TRUE(utils::Base64Decode("Zm9v\r\nYmFy\r\n", &out));
    EXPECT_EQ("foobar", out);
    for (const char* bad : {"Zm9v!mFy", "Zm9v YmFy", "Zm9v\tYmFy", "Zm9vYmF\xc3"}) {
        out = "kept";
        EXPECT_FALSE(utils::Base64Decode(bad, &out)) << bad;
        EXPECT_EQ("kept", out);
    }
}

TEST(Md5Hash, FormsAgreeAndPadHex) {
    const std::string abc = "abc";
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", utils::Md5Hash(abc, true));
    const std::string raw = utils::Md5Hash(abc.data(), 3, false);
    ASSERT_EQ(16u, raw.size());
    EXPECT_EQ(utils::Md5Hash(abc, true),
              utils::Md5HashToString(reinterpret_cast<const unsigned char*>(raw.data())));
    std::istringstream is("abc");
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", utils::Md5Hash(&is));
    EXPECT_TRUE(is.eof());

    unsigned char digest[16] = {0x0a, 0xff};
    EXPECT_EQ("0aff", utils::Md5HashToString(digest).substr(0, 4));

    std::istringstream failed("xyz");
    failed.setstate(std::ios::failbit);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", utils::Md5Hash(&failed));
}

// Random data of many lengths against the coreutils programs.
TEST(Base64AndMd5, AgreeWithCoreutilsOnRandomData) {
    const std::string base64 = kvtest::FindProgram("base64");
    const std::string md5sum = kvtest::FindProgram("md5sum");
    ASSERT_FALSE(base64.empty()) << "base64 (coreutils) is required";
    ASSERT_FALSE(md5sum.empty()) << "md5sum (coreutils) is required";
    kvtest::TempDir dir;
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 70; ++n) sizes.push_back(n);
    for (size_t n : {127u, 128u, 1000u, 4095u, 65537u, 1000003u, 3u * 1024 * 1024 + 1}) sizes.push_back(n);
    unsigned seed = 1;
    for (size_t n : sizes) {
        const std::string data = RandomBytes(n, seed++);
        const std::string path = dir.file("data.bin");
        kvtest::WriteFile(path, data);

        std::string expected;
        ASSERT_EQ(0, kvtest::Run({base64, "-w0", path}, &expected));
        std::string encoded;
        ASSERT_TRUE(utils::Base64Encode(data.data(), data.size(), &encoded));
        EXPECT_EQ(StripNewline(expected), encoded) << "size " << n;
        std::string decoded;
        ASSERT_TRUE(utils::Base64Decode(encoded, &decoded));
        EXPECT_TRUE(decoded == data) << "size " << n;

        // Wrapped text from the command decodes too.
        std::string wrapped;
        ASSERT_EQ(0, kvtest::Run({base64, path}, &wrapped));
        ASSERT_TRUE(utils::Base64Decode(wrapped, &decoded));
        EXPECT_TRUE(decoded == data) << "size " << n;

        std::string sum;
        ASSERT_EQ(0, kvtest::Run({md5sum, path}, &sum));
        EXPECT_EQ(sum.substr(0, 32), utils::Md5Hash(data, true)) << "size " << n;
        std::istringstream is(data);
        EXPECT_EQ(sum.substr(0, 32), utils::Md5Hash(&is)) << "size " << n;
    }
}
