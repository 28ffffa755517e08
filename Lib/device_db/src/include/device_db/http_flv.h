// FLV over HTTP(S): the incremental FLV tag parser (file header, back
// pointers, tags; H.264 video, MP3/G.711/AAC audio and the numbers of the
// "onMetaData" script object) and the buffer it reads from. The driver is
// http_flv::Protocol (stream_drivers.h). A parser and its buffer belong to
// one thread; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/unordered_map.hpp>

namespace http_flv {

// Bytes read from the front and appended at the back. Appending moves the
// unread bytes to the front only when the room behind them runs out, and
// the storage grows geometrically: each byte is moved a bounded number of
// times whatever the chunk and tag sizes. The storage (at least `reserve`
// bytes) is taken with the first append and given back by Release.
class FlatBuffer {
public:
    FlatBuffer(size_t reserve, size_t maximum);
    // Throws std::logic_error "FlatBuffer.Data()" when empty.
    const uint8_t* Data() const;
    size_t Size() const { return write_ - read_; }
    void Consume(size_t n);
    // False (nothing appended) when the unread bytes would pass the maximum.
    bool Append(const void* data, size_t size);
    void Clear() { read_ = write_ = 0; }
    // Clears and frees the storage.
    void Release() {
        Clear();
        std::vector<uint8_t>().swap(storage_);
    }
    size_t Capacity() const { return storage_.size(); }

private:
    size_t read_ = 0;
    size_t write_ = 0;
    size_t reserve_;
    size_t maximum_;
    std::vector<uint8_t> storage_;
};

namespace flv {

enum ErrorCode : int32_t {
    kOk = 0,
    kMoreData = 1,
    kBadFileHeader = 2,
    kBadBackPointer = 3,
    kUnknownTagType = 4,
    kBadStreamId = 5,
    kTagTooShort = 6,
    kUnsupportedCodec = 7,
    kUnsupportedFrameType = 9,
    kUnknownAvcPacketType = 10,
    kBadScriptData = 11,
    kNotMetadata = 12,
    kBadParserState = 13,
};

struct VideoPacket {
    uint32_t timestamp = 0;
    const uint8_t* data = nullptr;  // after the 5 bytes of frame type, AVCPacketType and composition time
    uint32_t size = 0;
    bool key = false;
    bool avcHeader = false;  // the payload is an AVC decoder configuration record
    bool endOfSequence = false;  // AVCPacketType 2: the encoder's end of sequence (at a stop), no picture
    int32_t compositionTime = 0;  // ms from the tag's decoding time to the picture's presentation time
};

struct AudioPacket {
    uint32_t timestamp = 0;
    const uint8_t* data = nullptr;  // after the audio byte (and AACPacketType)
    uint32_t size = 0;
    uint32_t soundFormat = 0;  // 2 MP3, 7 A-law, 8 µ-law, 10 AAC
    uint32_t sampleRate = 0;
    bool sixteenBit = false;
    uint32_t channels = 0;
    bool aacHeader = false;  // the payload is an AudioSpecificConfig
};

// The code an observer returns becomes the tag's result: 0 goes on, any
// other value stops Parse with it. Packets point into the buffer and are
// valid only during the call; on an error a packet has no data.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void OnHeader(bool hasAudio, bool hasVideo) = 0;
    virtual ErrorCode OnVideoData(ErrorCode code, const VideoPacket& packet) = 0;
    virtual ErrorCode OnAudioData(ErrorCode code, const AudioPacket& packet) = 0;
    virtual void OnMetaData(const boost::unordered_map<std::string, double>& values) = 0;
    virtual ErrorCode OnMetaDataError(ErrorCode code) = 0;
};

class Parser {
public:
    // Consumes every complete element of buffer: 0 when more data are needed,
    // else the first error. Errors of the file header, a back pointer or a
    // tag header consume nothing (Reset to recover); a tag whose data is bad
    // is consumed after the observer has seen its error.
    ErrorCode Parse(FlatBuffer& buffer, Observer* observer);
    void Reset() { *this = Parser(); }
    uint32_t State() const { return state_; }

private:
    ErrorCode ParseHeader(FlatBuffer& buffer);
    ErrorCode ParseBackPointer(FlatBuffer& buffer);
    ErrorCode ParseTag(FlatBuffer& buffer);
    ErrorCode ParseTagData(const uint8_t* tag, uint32_t dataSize, uint32_t timestamp);
    ErrorCode ParseVideoData(const uint8_t* d, uint32_t n, uint32_t timestamp);
    ErrorCode ParseAudioData(const uint8_t* d, uint32_t n, uint32_t timestamp);
    ErrorCode ParseScriptObject(const uint8_t* d, uint32_t n);

    uint32_t state_ = 0;
    uint32_t expectedBackPointer_ = 0;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    Observer* observer_ = nullptr;
};

// The numbers of an "onMetaData" ECMA array starting after its type byte;
// `remaining` is the bytes left there and is reduced by what is read.
ErrorCode ParseEcmaArray(const uint8_t* d, uint64_t& remaining, boost::unordered_map<std::string, double>* out);

}  // namespace flv

// Annex B (00 00 01 start codes) of an AVC decoder configuration record's
// SPS and PPS; false for a record that is short or names none of them.
bool AvcConfigToAnnexB(const uint8_t* d, size_t n, std::vector<uint8_t>* out, size_t* leftOver = nullptr);
// Appends the 4-byte-length-prefixed NAL units of d as Annex B; false (out
// as it was) when a length runs past the data.
bool AvccToAnnexB(const uint8_t* d, size_t n, std::vector<uint8_t>* out);

}  // namespace http_flv
