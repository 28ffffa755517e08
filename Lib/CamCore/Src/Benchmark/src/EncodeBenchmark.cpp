#include "Benchmark/EncodeBenchmark.h"

#include <algorithm>

#include <utils/async_task.h>
#include <utils/time.h>

#define BENCH_LOG(severity) ORV_LOG(ccdll, ::orvlog::severity)

int CVideoEncodeBenchmark::IncColor(int& c) {
    const int old = c;
    c = c < 252 ? c + 4 : 0;
    return old;
}

uint32_t CVideoEncodeBenchmark::FpsOf(int64_t encodingMs) {
    return static_cast<uint32_t>(kPictures * 1000 / std::max<int64_t>(encodingMs, 1));
}

void CVideoEncodeBenchmark::ClearBenchmarkData() {
    std::vector<uint8_t>().swap(m_picture);
    m_helper.Destroy();
}

bool CVideoEncodeBenchmark::RunBenchmark(int codec, uint16_t width, uint16_t height) {
    m_qwFpsPerPixel = 0;
    m_picture.assign(static_cast<size_t>(width) * height * 3, 0);

    VIDEO_ENCODER_HELPER request;
    request.codec = codec;
    request.encMode = 0;
    request.keyInterv = 50;
    request.bitrateKbps = 1536;
    request.fps = 30;
    request.rawCsp = 0;
    request.csp = CSP_BGR24;
    request.width = width;
    request.height = height;
    request.zoom.m_zoomRect = {0, 0, 100, 100};
    request.zoom.SetResolution(width, height, nullptr);
    cc_hwaccel::Request software;  // disabled, no stream: software only

    if (m_helper.Create(&request, software)) {
        Run(width, height);
        ClearBenchmarkData();
        return true;
    }
    BENCH_LOG(Error) << "CVideoEncodeBenchmark::RunBenchmark: video encoder create failed";
    ClearBenchmarkData();
    return false;
}

void CVideoEncodeBenchmark::Draw(uint16_t width, uint16_t height, int offset, int radius, const int colour[3]) {
    std::fill(m_picture.begin(), m_picture.end(), 255);
    const int cx = width / 2 + offset;
    const int cy = height / 2;
    const int y0 = std::max(0, cy - radius), y1 = std::min<int>(height - 1, cy + radius);
    for (int y = y0; y <= y1; ++y) {
        const int dy = y - cy;
        int dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy <= radius * radius) ++dx;
        const int x0 = std::max(0, cx - dx), x1 = std::min<int>(width - 1, cx + dx);
        uint8_t* row = m_picture.data() + static_cast<size_t>(y) * width * 3;
        for (int x = x0; x <= x1; ++x) {
            row[3 * x] = static_cast<uint8_t>(colour[0]);
            row[3 * x + 1] = static_cast<uint8_t>(colour[1]);
            row[3 * x + 2] = static_cast<uint8_t>(colour[2]);
        }
    }
}

bool CVideoEncodeBenchmark::Run(uint16_t width, uint16_t height) {
    // Durations: the monotonic clock, which no change of the system time moves.
    const int64_t start = utils::GetMonotonicTimeInMs();
    int colour[3] = {64, 5, 128};
    int radius = 5;
    int64_t drawing = 0;
    int64_t iterationStart = utils::GetMonotonicTimeInMs();
    int64_t last = iterationStart;
    for (int offset = -7; offset < -7 + kPictures; ++offset) {
        if (m_pCancel && m_pCancel->load())
            return false;
        Draw(width, height, offset, radius, colour);
        const int64_t encodeStart = utils::GetMonotonicTimeInMs();
        drawing += encodeStart - iterationStart;
        uint32_t key = 0;
        if (!m_helper.Encode(m_picture.data(), key)) {
            BENCH_LOG(Error) << "CVideoEncodeBenchmark::Run: encode failed";
            return false;
        }
        radius += 5;
        if (radius > width / 2)
            radius = 0;
        for (int& c : colour) IncColor(c);
        iterationStart = last = utils::GetMonotonicTimeInMs();
    }
    m_dwFps = FpsOf(last - start - drawing);
    // 64-bit: a fast machine's 30000 fps at 640 x 480 does not fit in 32 bits.
    m_qwFpsPerPixel = static_cast<uint64_t>(m_dwFps) * width * height;
    BENCH_LOG(Debug) << "CVideoEncodeBenchmark::Run: encoding FPS = " << m_dwFps
                     << ", fpsPerPixel = " << m_qwFpsPerPixel;
    return true;
}

CBenchmarkManager::CBenchmarkManager() {
    m_benchmark.SetCancelFlag(&m_cancel);
}

CBenchmarkManager::~CBenchmarkManager() {
    m_cancel.store(true);
    WaitForBenchmark();
}

void CBenchmarkManager::RunBenchmark() {
    if (m_benchmark.RunBenchmark(8, 640, 480) && !m_cancel.load())
        m_h264.store(m_benchmark.GetFpsPerPixel());
    if (m_cancel.load())
        return;
    if (m_benchmark.RunBenchmark(3, 640, 480) && !m_cancel.load())
        m_flv.store(m_benchmark.GetFpsPerPixel());
}

bool CBenchmarkManager::RunBenchmarkAsync() {
    if (IsBenchmarkRunning())
        return false;
    WaitForBenchmark();
    m_task = utils::InvokeAsyncTask([this] { RunBenchmark(); });
    return true;
}

void CBenchmarkManager::WaitForBenchmark() {
    if (m_task) {
        m_task->Wait();
        m_task.reset();
    }
}

bool CBenchmarkManager::IsBenchmarkRunning() const {
    return m_task && !m_task->IsReady();
}

void CBenchmarkManager::SetKnownResults(uint64_t h264, uint64_t flv) {
    m_h264.store(h264);
    m_flv.store(flv);
}
