// The cloud's file and HTTP proxy commands against their physical and peer
// limits, in one run:
// (1) "file_proxy.request" paced at 8, 80 and 800 Mbit/s for 20 s each
//     (argument 1 changes the seconds; the file is asked for again when it
//     ends): the rate of reply text the transport packs, against the asked
//     rate (target 0.98-1.02);
// (2) 256 MiB unpaced: CPU seconds per MiB of the process (the handler's
//     reading and Base64, the bus, the transport's JSON text and relay
//     packets) against `base64 < file > /dev/null` (target <= 1.0);
// (3) 50 MiB by "http_proxy.request" from nginx on loopback against curl
//     fetching the same file: seconds and CPU, ours/peer.
// The replies go through the cloud transport as the server runs it (its bus
// context, the JSON text of each reply, the relay packet); a sink in place of
// the relay connection takes each packet off the sender, counts its text and
// drops it.
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/utility/string_view.hpp>

#include <cc_jsoncmd/cloud_processor.h>
#include <cc_jsoncmd/json_cmd.h>
#include <cc_jsoncmd/nk_sender.h>
#include <server_plugins/file_proxy.h>
#include <server_plugins/http_proxy.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/property_map.h>

#include "../common/bench_util.h"

namespace {

const char* const kAux = "orv.conn.send.aux.jsoncmd";

// The relay connection's sender and data source.
class RelaySink : public cc_nk_utils::NkSender,
                  public cc_nk_utils::NkConnDataSource,
                  public boost::enable_shared_from_this<RelaySink> {
public:
    bool Post(std::unique_ptr<CProxyDataPacket> packet, int) override {
        // The text ends in a line feed and a NUL; "has_more" is written after
        // "args" (members are in name order), so it is found from the end.
        const boost::string_view text(reinterpret_cast<const char*>(packet->Data()), packet->m_dwDataLen - 1);
        const size_t at = text.rfind("\"has_more\":");
        const bool last = at != boost::string_view::npos && text.substr(at + 11, 5) == "false";
        std::lock_guard<std::mutex> l(lock);
        bytes += text.size();
        // The waiters wait for the first packet or the last: woken for no
        // other, so that the bench's own thread costs nothing per packet.
        if (last || !packets++) cond.notify_all();
        if (last) done = true;
        return true;
    }
    void Detach() override {}
    bool IsDetached() const override { return false; }
    boost::shared_ptr<cc_nk_utils::NkSender> AttachSender(std::uint32_t, std::uint32_t,
                                                          cc_nk_utils::Priority) override {
        return shared_from_this();
    }

    void Reset() {
        std::lock_guard<std::mutex> l(lock);
        bytes = 0;
        done = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> l(lock);
        cond.wait(l, [this] { return done; });
    }
    std::mutex lock;
    std::condition_variable cond;
    uint64_t bytes = 0, packets = 0;
    bool done = false;
};

// Hands the sink to the transport as the cloud session announces its
// connection, and waits until a probe reply comes through.
void ConnectTransport(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const boost::shared_ptr<RelaySink>& sink) {
    utils::PropertyMap map;
    map.SetValue("connDataSrc", boost::shared_ptr<cc_nk_utils::NkConnDataSource>(sink));
    bus->Post("orv.conn.main.on", std::move(map), utils::mbus::MsgParams());
    Json::Value probe;
    probe["cmd"] = "bench.probe";
    for (int i = 0; i < 100; ++i) {
        bus->Post(kAux, Json::Value(probe), utils::mbus::MsgParams());
        std::unique_lock<std::mutex> l(sink->lock);
        if (sink->cond.wait_for(l, std::chrono::milliseconds(50), [&] { return sink->packets > 0; })) return;
    }
    std::fprintf(stderr, "the cloud transport did not take the relay sink\n");
    std::exit(1);
}

void Send(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& cmd) {
    bus->Post(cc_msg::MakeRunJsonCmdMsg("orv.conn.send.jsoncmd", cmd), utils::mbus::MsgParams());
}

double ChildrenCpu() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::Cpu(r);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    char tmpl[] = "/tmp/bench_file_proxy.XXXXXX";
    const char* dirp = mkdtemp(tmpl);
    if (!dirp) return 1;
    const std::string dir = dirp;
    const std::string file = dir + "/data.bin";
    bench::RunOrExit("head -c 268435456 /dev/urandom > " + file);

    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    cc_jsoncmd::CloudProcessor transport(bus, {256, 256});
    auto sink = boost::make_shared<RelaySink>();
    ConnectTransport(bus, sink);
    {
        // (1) Paced runs: the transfer is cut when the time is up (the
        // handler goes with its transfer).
        for (uint64_t mbit : {8ull, 80ull, 800ull}) {
            std::unique_ptr<FileProxyRequestHandler> paced(new FileProxyRequestHandler(bus, {dir}));
            sink->Reset();
            Json::Value cmd;
            cmd["cmd"] = "file_proxy.request";
            cmd["uid"] = "paced-" + std::to_string(mbit);
            cmd["args"]["path"] = file;
            cmd["args"]["max_bitrate"] = Json::UInt64(mbit * 1000000 / 1024);
            // The file is asked for again as soon as it ends, until the time is up.
            const auto start = bench::Clock::now();
            const auto until = start + std::chrono::duration_cast<bench::Clock::duration>(
                                           std::chrono::duration<double>(seconds));
            while (bench::Clock::now() < until) {
                {
                    std::lock_guard<std::mutex> l(sink->lock);
                    sink->done = false;
                }
                Send(bus, cmd);
                std::unique_lock<std::mutex> l(sink->lock);
                if (!sink->cond.wait_until(l, until, [&] { return sink->done; })) break;
            }
            const double elapsed = bench::SecondsSince(start);
            uint64_t bytes;
            {
                std::lock_guard<std::mutex> l(sink->lock);
                bytes = sink->bytes;
            }
            paced.reset();
            const double asked = static_cast<double>(mbit) * 1e6;
            const double got = static_cast<double>(bytes) * 8 / elapsed;
            std::printf("paced %4llu Mbit/s: %.1f s, reply text %.2f Mbit/s, achieved/asked %.3f (target 0.98-1.02)\n",
                        static_cast<unsigned long long>(mbit), elapsed, got / 1e6, got / asked);
        }
        // (2) Unpaced: the largest rate the request can name.
        FileProxyRequestHandler handler(bus, {dir});
        sink->Reset();
        Json::Value cmd;
        cmd["cmd"] = "file_proxy.request";
        cmd["uid"] = "unpaced";
        cmd["args"]["path"] = file;
        cmd["args"]["max_bitrate"] = Json::UInt64(4294967295u);
        const double cpu0 = bench::SelfCpu();
        const auto start = bench::Clock::now();
        Send(bus, cmd);
        sink->Wait();
        const double ours = bench::SelfCpu() - cpu0;
        const double wall = bench::SecondsSince(start);
        const double peer0 = ChildrenCpu();
        bench::RunOrExit("base64 < " + file + " > /dev/null");
        const double peer = ChildrenCpu() - peer0;
        std::printf("unpaced 256 MiB: %.2f s, %.1f MiB/s; CPU %.2f ms/MiB (handler, bus and transport) against base64 %.2f "
                    "ms/MiB: ratio %.2f (target <= 1.0)\n",
                    wall, 256 / wall, ours * 1000 / 256, peer * 1000 / 256, ours / peer);
    }

    // (3) 50 MiB from nginx.
    const std::string nginx = bench::Shell("command -v nginx || ls /usr/sbin/nginx 2>/dev/null");
    if (nginx.empty()) {
        std::printf("http proxy: nginx not found, skipped\n");
    } else {
        bench::RunOrExit("head -c 52428800 /dev/urandom > " + dir + "/page.bin");
        const int port = bench::FreeTcpPort();
        std::ofstream conf(dir + "/nginx.conf");
        conf << "daemon off; pid " << dir << "/nginx.pid; error_log " << dir << "/nginx.err;\n"
             << "events {}\nhttp { access_log off; client_body_temp_path " << dir << "; proxy_temp_path " << dir
             << "; fastcgi_temp_path " << dir << "; uwsgi_temp_path " << dir << "; scgi_temp_path " << dir
             << ";\n server { listen 127.0.0.1:" << port << "; root " << dir << "; } }\n";
        conf.close();
        const pid_t pid = bench::Spawn("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf");
        if (!bench::WaitTcpPort(port)) {
            std::printf("http proxy: nginx did not start: %s\n", bench::Slurp(dir + "/nginx.err").c_str());
        } else {
            http_proxy::Options options;
            options.allowedNetworks = {"127.0.0.1/32"};
            HttpProxyRequestHandler handler(bus, options);
            sink->Reset();
            Json::Value cmd;
            cmd["cmd"] = "http_proxy.request";
            cmd["uid"] = "page";
            cmd["chunk_size"] = 65536;
            cmd["args"]["url"] = "http://127.0.0.1:" + std::to_string(port) + "/page.bin";
            cmd["args"]["method"] = "GET";
            const double cpu0 = bench::SelfCpu();
            const auto start = bench::Clock::now();
            Send(bus, cmd);
            sink->Wait();
            const double ours = bench::SecondsSince(start);
            const double oursCpu = bench::SelfCpu() - cpu0;
            const double peer0 = ChildrenCpu();
            const auto cstart = bench::Clock::now();
            bench::RunOrExit("curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/page.bin");
            const double curl = bench::SecondsSince(cstart);
            const double curlCpu = ChildrenCpu() - peer0;
            std::printf("http proxy 50 MiB: ours %.2f s (%.2f CPU s, Base64 fragments on the bus), curl %.2f s "
                        "(%.2f CPU s): time ratio %.2f, CPU ratio %.2f\n",
                        ours, oursCpu, curl, curlCpu, ours / curl, oursCpu / curlCpu);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    bench::Shell("rm -rf " + dir);
    return 0;
}
