#include "kvtest/rtsp_server.h"

#include <unistd.h>

#include <stdexcept>

namespace kvtest {

namespace {

const char kRtspScript[] = R"PY(
import sys
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtspServer, GLib

port, user, password, width, height, fps, kbps, gop, shared = sys.argv[1:10]
Gst.init(None)

video = ('videotestsrc is-live=true pattern=ball ! video/x-raw,width={w},height={h},framerate={f}/1 '
         '! x264enc tune=zerolatency speed-preset=ultrafast bitrate={b} key-int-max={g} '
         '! rtph264pay name=pay0 pt=96 config-interval=1').format(w=width, h=height, f=fps, b=kbps, g=gop)
audio = ('audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 '
         '! alawenc ! rtppcmapay name={name} pt=8')

server = GstRtspServer.RTSPServer()
server.set_address('127.0.0.1')
server.set_service(port)
server.set_backlog(256)  # many clients may connect at once

if user:
    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string('media.factory.role', user)
    auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
    server.set_auth(auth)

mounts = server.get_mount_points()
for path, launch in (('/live', video + ' ' + audio.format(name='pay1')),
                     ('/video', video),
                     ('/audio', audio.format(name='pay0'))):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch('( ' + launch + ' )')
    factory.set_shared(shared == '1')
    if user:
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role(user, 'media.factory.access', True)
        perms.add_permission_for_role(user, 'media.factory.construct', True)
        factory.set_permissions(perms)
    mounts.add_factory(path, factory)

if server.attach(None) == 0:
    print('attach failed', flush=True)
    sys.exit(1)
print('listening', flush=True)
GLib.MainLoop().run()
)PY";

// python3-gi is a Debian package: it lives with Debian's python, which a
// python installed elsewhere earlier on PATH would not see.
std::string DebianPython() {
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return FindProgram("python3");
}

}  // namespace

bool RtspServer::Available(std::string* why) {
    std::string python = DebianPython();
    std::string output;
    if (python.empty() ||
        Run({python, "-c",
             "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer"},
            &output) != 0) {
        if (why) *why = "python3-gi with gir1.2-gst-rtsp-server-1.0 is not installed (scripts/install-deps): " + output;
        return false;
    }
    return true;
}

RtspServer::RtspServer(const RtspServerOptions& o) {
    std::string why;
    if (!Available(&why)) throw std::runtime_error("RtspServer: " + why);
    WriteFile(dir_.file("server.py"), kRtspScript);
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        proc_.reset(new Process({DebianPython(), dir_.file("server.py"), std::to_string(port_), o.user,
                                 o.password, std::to_string(o.width), std::to_string(o.height),
                                 std::to_string(o.fps), std::to_string(o.bitrateKbps), std::to_string(o.keyInterval), o.shared ? "1" : "0"},
                                dir_.file("server.log")));
        if (WaitForServerPort(*proc_, port_, std::chrono::seconds(20))) return;
        proc_.reset();
    }
    throw std::runtime_error("RtspServer: gst-rtsp-server did not start; log: " + Log());
}

RtspServer::~RtspServer() { proc_.reset(); }

std::string RtspServer::Url(const std::string& path, const std::string& user, const std::string& password) const {
    std::string auth = user.empty() ? "" : user + ":" + password + "@";
    return "rtsp://" + auth + "127.0.0.1:" + std::to_string(port_) + path;
}

void RtspServer::Kill() {
    if (proc_) proc_->Stop(9);
}

std::string RtspServer::Log() const { return ReadFile(dir_.file("server.log")); }

}  // namespace kvtest
