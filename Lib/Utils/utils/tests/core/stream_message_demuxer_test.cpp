#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utils/stream_message_demuxer.h>

namespace {

// Messages "<n>:" followed by n body bytes; "<n>;" carries no body and
// counts as a message of its own (delivered from the header step). The test
// subclass records what it is given, as one text per call.
class LengthDemuxer : public utils::AbstractStreamMessageDemuxer {
public:
    LengthDemuxer(unsigned long header, unsigned long data) : AbstractStreamMessageDemuxer(header, data) {}
    std::vector<std::string> calls;
    // Reports a header shorter than what it was given before (a faulty parser).
    bool goBack = false;
    bool emptyMessage = false;

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        if (emptyMessage) {
            *headerSize = *dataSize = 0;
            return true;
        }
        const std::string text(reinterpret_cast<const char*>(data), size);
        if (goBack && size >= 3) {
            *headerSize = 1;
            *dataSize = 0;
            return true;
        }
        const size_t end = text.find_first_of(":;");
        if (end == std::string::npos) return false;
        *headerSize = end + 1;
        *dataSize = std::stoul(text.substr(0, end));
        if (text[end] == ';') {
            calls.push_back("H" + text.substr(0, end));
            *dataSize = 0;
        }
        return true;
    }
    void ProcessData(const unsigned char* data, unsigned long size) override {
        calls.push_back("D" + std::string(reinterpret_cast<const char*>(data), size));
    }
};

}  // namespace

TEST(StreamMessageDemuxer, GivenMessagesSplitAtEveryOffset_ThenTheCallsAreTheSameAsInOnePiece) {
    const std::string stream = "5:hello0;3:abc12:twelve bytes1:x7;";
    const std::vector<std::string> expected = {"Dhello", "H0", "Dabc", "Dtwelve bytes", "Dx", "H7"};
    for (size_t a = 0; a <= stream.size(); ++a)
        for (size_t b = a; b <= stream.size(); ++b) {
            LengthDemuxer d(4, 16);
            const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
            d.WriteData(p, a);
            d.WriteData(p + a, b - a);
            d.WriteData(p + b, stream.size() - b);
            ASSERT_EQ(expected, d.calls) << a << "," << b;
        }
    // One byte a call.
    LengthDemuxer d(4, 16);
    for (char c : stream) d.WriteData(reinterpret_cast<const unsigned char*>(&c), 1);
    EXPECT_EQ(expected, d.calls);
}

TEST(StreamMessageDemuxer, GivenOversizedOrBrokenMessages_ThenEachOverflowErrorNamesItsCause) {
    auto feed = [](LengthDemuxer& d, const std::string& text) {
        d.WriteData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    struct Case {
        unsigned long header, data;
        std::string input;
        const char* error;
        bool goBack, empty;
    } cases[] = {
        {4, 16, "12345", "utils::stream_message_demuxer error: header buffer overflow (capacity=4)", false, false},
        {0, 16, "1", "utils::stream_message_demuxer error: header buffer overflow (capacity=0)", false, false},
        {4, 16, "17:", "utils::stream_message_demuxer error: data buffer overflow (size=17, capacity=16)", false,
         false},
        {4, 16, "abc", "utils::stream_message_demuxer error: violation: oldSize=2, headerSize=1", true, false},
        {4, 16, "x", "utils::stream_message_demuxer error: no progress", false, true},
    };
    for (const Case& c : cases) {
        LengthDemuxer d(c.header, c.data);
        d.goBack = c.goBack;
        d.emptyMessage = c.empty;
        try {
            if (c.goBack) {
                feed(d, c.input.substr(0, 2));
                feed(d, c.input.substr(2));
            } else {
                feed(d, c.input);
            }
            ADD_FAILURE() << c.error;
        } catch (const utils::OverflowError& e) {
            EXPECT_EQ(0u, std::string(e.what()).find(c.error)) << e.what();
        }
    }
    // After a reset in the middle of a body, the next bytes start a header.
    LengthDemuxer d(4, 16);
    feed(d, "5:he");
    d.Reset();
    feed(d, "2:ok");
    EXPECT_EQ(std::vector<std::string>{"Dok"}, d.calls);
    // New capacities.
    d.SetMaxHeaderSize(8);
    d.SetMaxDataSize(32);
    feed(d, "20:abcdefghijklmnopqrst");
    EXPECT_EQ("Dabcdefghijklmnopqrst", d.calls.back());
}
