// How fast this computer encodes video in software: H.264 and FLV at
// 640 x 480, as pixels per second (frames per second x pixel count), which
// the server information reports as "fpsH264" and "fpsFLV".
//
// Threading: RunBenchmark blocks its caller (60 encodings). RunBenchmarkAsync
// measures on a thread of its own so that the server's start never waits for
// it; until it finishes the getters return the last known results (set with
// SetKnownResults) or 0. Getters may be called from any thread at any time;
// RunBenchmarkAsync, WaitForBenchmark and IsBenchmarkRunning belong to the
// owner's thread. The destructor stops a measurement still running and
// waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <MediaCodec/VideoEncoderHelper.h>

namespace utils {
class AsyncTaskResult;
}

class CVideoEncodeBenchmark {
public:
    enum { kPictures = 30 };

    // True when the encoder could be created (a failed run leaves 0).
    bool RunBenchmark(int codec, uint16_t width, uint16_t height);
    // True when all pictures were encoded.
    bool Run(uint16_t width, uint16_t height);
    // Returns the old value; below 252 it grows by 4, otherwise it becomes 0.
    static int IncColor(int& component);
    void ClearBenchmarkData();

    // Frames per second of kPictures encoded in encodingMs (at least 1 ms).
    static uint32_t FpsOf(int64_t encodingMs);

    uint32_t GetFps() const { return m_dwFps; }
    uint64_t GetFpsPerPixel() const { return m_qwFpsPerPixel; }
    // A set flag ends Run early (as a failure).
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_pCancel = cancel; }

private:
    void Draw(uint16_t width, uint16_t height, int offset, int radius, const int colour[3]);

    std::vector<uint8_t> m_picture;  // BGR24, height rows of width pixels
    CVideoEncoderHelper m_helper;
    uint32_t m_dwFps = 0;
    uint64_t m_qwFpsPerPixel = 0;
    const std::atomic<bool>* m_pCancel = nullptr;
};

class CBenchmarkManager {
public:
    CBenchmarkManager();
    virtual ~CBenchmarkManager();
    CBenchmarkManager(const CBenchmarkManager&) = delete;
    CBenchmarkManager& operator=(const CBenchmarkManager&) = delete;

    // Measures H.264, then FLV, at 640 x 480 on the calling thread.
    void RunBenchmark();
    // The same on a thread of its own; false when one is already running.
    bool RunBenchmarkAsync();
    // Blocks until an asynchronous measurement has ended.
    void WaitForBenchmark();
    bool IsBenchmarkRunning() const;

    // What the getters answer until a measurement replaces it.
    void SetKnownResults(uint64_t h264, uint64_t flv);
    uint64_t GetEncodeFpsPerPixelH264() const { return m_h264.load(); }
    uint64_t GetEncodeFpsPerPixelFLV() const { return m_flv.load(); }

private:
    CVideoEncodeBenchmark m_benchmark;
    std::atomic<uint64_t> m_h264{0};
    std::atomic<uint64_t> m_flv{0};
    std::atomic<bool> m_cancel{false};
    boost::shared_ptr<utils::AsyncTaskResult> m_task;
};
