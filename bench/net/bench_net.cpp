// GET throughput of the HTTP client against libcurl on the same local nginx:
// a 1 KiB and a 10 MiB body, one thread and 8 threads. Both open a fresh
// connection per request (the engine never reuses one) and collect the body
// in memory. Rounds of both sides alternate so that machine load hits them
// alike. Prints requests/s, MB/s and the ratio ours/curl.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kvtest/nginx.h"
#include "utils/sync_http_request.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double requests = 0;
    double bytes = 0;
    double seconds = 0;
    long failures = 0;
};

size_t CurlCollect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// One side: `threads` workers, each doing `perThread` GETs.
template <class Get>
Figures Measure(int threads, int perThread, Get get) {
    std::atomic<long> bytes{0}, failures{0};
    auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                long n = get();
                if (n < 0)
                    ++failures;
                else
                    bytes += n;
            }
        });
    for (auto& w : workers) w.join();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.requests = static_cast<double>(threads) * perThread;
    f.bytes = static_cast<double>(bytes.load());
    f.failures = failures.load();
    return f;
}

void Add(Figures* total, const Figures& f) {
    total->requests += f.requests;
    total->bytes += f.bytes;
    total->seconds += f.seconds;
    total->failures += f.failures;
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_ALL);
    kvtest::NginxOptions options;
    options.workers = 4;
    kvtest::NginxServer web(options);
    web.AddFile("1k.bin", std::string(1024, 'a'));
    web.AddFile("10m.bin", std::string(10 * 1024 * 1024, 'b'));

    struct Case {
        const char* name;
        std::string path;
        size_t size;
        int threads;
        int perThread;
    } cases[] = {
        {"1 KiB, 1 thread", "/1k.bin", 1024, 1, 2000},
        {"1 KiB, 8 threads", "/1k.bin", 1024, 8, 500},
        {"10 MiB, 1 thread", "/10m.bin", 10u << 20, 1, 30},
        {"10 MiB, 8 threads", "/10m.bin", 10u << 20, 8, 8},
    };
    std::printf("%-20s %14s %12s %14s %12s %8s\n", "case", "ours req/s", "ours MB/s", "curl req/s", "curl MB/s",
                "ratio");
    int status = 0;
    for (const Case& c : cases) {
        const std::string url = web.Url(c.path);
        utils::HttpRequestParams params;
        params.bodyBufferSize = 16384;  // libcurl's default receive buffer
        auto ours = [&] {
            utils::SyncHttpRequest request(params);
            std::string body;
            auto r = request.HttpGet(url, &body, nullptr);
            return (r.first == utils::AbstractHttpRequestCallback::HttpNoError && r.second == 200 && body.size() == c.size)
                       ? static_cast<long>(body.size())
                       : -1L;
        };
        auto curl = [&] {
            CURL* h = curl_easy_init();
            std::string body;
            body.reserve(c.size);  // ours reserves from Content-Length: the same for curl
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlCollect);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            CURLcode rc = curl_easy_perform(h);
            long code = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
            curl_easy_cleanup(h);
            return (rc == CURLE_OK && code == 200 && body.size() == c.size) ? static_cast<long>(body.size()) : -1L;
        };
        Measure(c.threads, 2, ours);  // warm-up
        Measure(c.threads, 2, curl);
        Figures a, b;
        for (int round = 0; round < 4; ++round) {
            Add(&a, Measure(c.threads, c.perThread / 4, ours));
            Add(&b, Measure(c.threads, c.perThread / 4, curl));
        }
        const double ra = a.requests / a.seconds, rb = b.requests / b.seconds;
        std::printf("%-20s %14.0f %12.1f %14.0f %12.1f %8.2f\n", c.name, ra, a.bytes / a.seconds / 1e6, rb,
                    b.bytes / b.seconds / 1e6, ra / rb);
        if (a.failures || b.failures) {
            std::printf("  failures: ours %ld, curl %ld\n", a.failures, b.failures);
            status = 1;
        }
    }
    curl_global_cleanup();
    return status;
}
