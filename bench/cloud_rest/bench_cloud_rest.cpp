// Uploads of a 1000-camera configuration (PutConfiguration) to nginx over
// https on loopback, against curl --data-urlencode sending the same form to
// the same server in the same run: uploads per second and CPU seconds per MB
// of configuration, sequential and from 8 threads. Prints each figure and the
// ratios (ours / curl): rate goal >= 1.2, CPU per MB goal <= 0.8.
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "bench_util.h"
#include "koravel_rest/client.h"
#include "kvtest/kvtest.h"
#include "kvtest/nginx.h"
#include "kvtest/test_certs.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ThousandCameras() {
    Json::Value doc(Json::objectValue);
    for (int i = 0; i < 1000; ++i) {
        Json::Value c(Json::objectValue);
        c["id"] = i;
        c["name"] = "Camera " + std::to_string(i) + " & lobby/entrance";
        c["urlHigh"] = "rtsp://10.0.0." + std::to_string(i % 250) + ":554/Streaming/Channels/101?transport=tcp";
        c["urlLow"] = "rtsp://10.0.0." + std::to_string(i % 250) + ":554/Streaming/Channels/102";
        c["recordType"] = "motion";
        c["mdSensitivity"] = 50;
        c["user"] = "viewer";
        doc["cameras"].append(c);
    }
    doc["account"]["uin"] = 1001;
    Json::FastWriter w;
    return w.write(doc);
}

double ChildrenCpu() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::Cpu(r);
}

struct Figures {
    double rate = 0;       // uploads per second
    double cpuPerMb = 0;   // CPU seconds per MB of configuration
};

Figures Ours(const std::string& base, const std::string& content, int threads, int perThread) {
    const double cpu0 = bench::SelfCpu();
    const auto start = Clock::now();
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            koravel_rest::version3::Client client(nullptr, base, utils::ModeAuto);
            for (int i = 0; i < perThread; ++i) {
                try {
                    client.PutConfiguration(1001, "server password", content, "json");
                } catch (const std::exception& e) {
                    if (failures++ == 0) std::fprintf(stderr, "bench_cloud_rest: our upload failed: %s\n", e.what());
                }
            }
        });
    for (std::thread& t : pool) t.join();
    const double wall = bench::SecondsSince(start);
    const double cpu = bench::SelfCpu() - cpu0;
    const int n = threads * perThread;
    Figures f;
    f.rate = failures ? 0 : n / wall;
    f.cpuPerMb = cpu / (double(n) * content.size() / 1e6);
    return f;
}

Figures Curl(const std::string& url, const std::string& ca, const std::string& file, size_t size, int threads,
             int perThread) {
    // One shell loop per thread, each running curl once per upload.
    const std::string one = "curl -s -o /dev/null --fail --cacert " + ca +
                            " -X PUT --data-urlencode 'password=server password' --data-urlencode format=json"
                            " --data-urlencode content@" + file + " " + url;
    const double cpu0 = ChildrenCpu();
    const auto start = Clock::now();
    std::vector<pid_t> loops;
    for (int t = 0; t < threads; ++t)
        loops.push_back(bench::Spawn("i=0; while [ $i -lt " + std::to_string(perThread) + " ]; do " + one +
                                     " || exit 1; i=$((i+1)); done"));
    bool ok = true;
    for (pid_t p : loops) {
        int status = 0;
        waitpid(p, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double wall = bench::SecondsSince(start);
    const double cpu = ChildrenCpu() - cpu0;
    const int n = threads * perThread;
    Figures f;
    f.rate = ok ? n / wall : 0;
    f.cpuPerMb = cpu / (double(n) * size / 1e6);
    if (!ok) std::fprintf(stderr, "bench_cloud_rest: curl failed\n");
    return f;
}

}  // namespace

int main() {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::LeafOptions leaf;
    leaf.name = "nginx";
    leaf.commonName = "127.0.0.1";
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles cert = ca.Issue(leaf);
    kvtest::NginxOptions o;
    o.tlsCert = cert.cert;
    o.tlsKey = cert.key;
    o.workers = 2;
    o.serverExtra =
        "client_max_body_size 16m; client_body_buffer_size 4m;\n"
        "location /servers/ { default_type application/json; return 200 '{\"success\": true, \"response\": {}}'; }\n";
    kvtest::NginxServer nginx(o);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const std::string content = ThousandCameras();
    kvtest::WriteFile(dir.file("content.json"), content);
    const std::string base = nginx.Url("");
    const std::string url = nginx.Url("/servers/1001/configuration");
    std::printf("bench_cloud_rest: configuration of %zu bytes (1000 cameras)\n", content.size());
    Ours(base, content, 1, 5);  // warm-up
    for (int threads : {1, 8}) {
        const int perThread = threads == 1 ? 200 : 40;
        const Figures ours = Ours(base, content, threads, perThread);
        const Figures peer = Curl(url, ca.CaCertPath(), dir.file("content.json"), content.size(), threads,
                                  threads == 1 ? 100 : 20);
        std::printf("%d thread(s): ours %.1f uploads/s, %.4f CPU s/MB; curl %.1f uploads/s, %.4f CPU s/MB; "
                    "rate ratio %.2f (goal >= 1.2), CPU/MB ratio %.2f (goal <= 0.8)\n",
                    threads, ours.rate, ours.cpuPerMb, peer.rate, peer.cpuPerMb,
                    peer.rate > 0 ? ours.rate / peer.rate : 0.0,
                    peer.cpuPerMb > 0 ? ours.cpuPerMb / peer.cpuPerMb : 0.0);
    }
    return 0;
}
