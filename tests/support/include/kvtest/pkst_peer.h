// A pkst server (tests/support/peers/pkst_peer.py): replays a pkst dump to
// every client, paced by its time stamps, over TCP, a Unix socket file, an
// abstract socket and HTTP (with redirect modes), and sends event packets,
// odd packets or half a packet on demand. Started by the constructor, which
// waits until it listens; stopped by the destructor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class PkstPeer {
public:
    struct Options {
        std::string dump;       // empty: events only
        bool tcp = true;
        bool local = false;     // a socket file
        bool abstract = false;  // an abstract socket
        std::string httpMode;   // empty: no HTTP listener; else "200", "302:URL", "self", "chain:N" ...
        bool loop = false;
        int rounds = 0;  // > 0: the dump that many times, then the connection is closed
        bool unpaced = false;
        std::string host = "127.0.0.1";   // of the TCP and HTTP listeners
        std::vector<std::string> prefix;  // runs the peer under it (NetNamespace::Exec({}))
        std::string plugin;               // non-empty: a plug-in server answering by this mode (see the peer)
    };

    explicit PkstPeer(const Options& options);
    ~PkstPeer();
    PkstPeer(const PkstPeer&) = delete;
    PkstPeer& operator=(const PkstPeer&) = delete;

    // Writes a dump in the stream sniffer's layout: ffmpeg's test picture as
    // H.264 (and AAC with audio), fps frames a second.
    static void MakeDump(const std::string& path, const std::string& size = "320x240", int fps = 25,
                         int seconds = 4, bool audio = false);

    // What a dump file holds so far (a packet still being written left out):
    // its last stream description and the count of its video frames.
    struct DumpContent {
        std::string description;
        size_t frames = 0;
        size_t keyFrames = 0;
    };
    static DumpContent ReadDump(const std::string& path);

    int tcpPort() const { return tcpPort_; }
    int httpPort() const { return httpPort_; }
    std::string TcpUrl() const;
    std::string HttpUrl(const std::string& path = "/live") const;
    std::string LocalPath() const { return dir_.file("pkst.sock"); }
    std::string LocalUrl() const;  // pkst-local:///...
    // The abstract socket's name is the socket file's path.
    std::string AbstractUrl() const;

    // One control command (see the peer's doc string) for every client.
    void Command(const std::string& line);
    // Kills the peer at once and starts it again on the same addresses.
    void Kill();
    void Start();
    std::vector<std::string> LogLines() const;
    const std::string& dir() const { return dir_.path(); }

private:
    Options options_;
    TempDir dir_;
    int tcpPort_ = 0;
    int httpPort_ = 0;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
