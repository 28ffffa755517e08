# An RTSP server over gst-rtsp-server (python3-gi), for the
# tests, benchmarks and the soak run. Arguments: port, user, password (empty
# for none), width, height, fps (or a fraction, "1/10": a picture every 10 s),
# x264 bit rate in kbit/s, key-frame interval,
# shared ("1": one encoder feeds every client of a mount), optionally a
# replay description (JSON file, or empty) and the address to serve on
# (default 127.0.0.1; a test's network namespace has others). Prints
# "listening" once it accepts clients, and "client connected" for each RTSP
# connection it takes (a test counts reconnections with it). A further
# argument names an H.264 MP4 that /clip serves as it is, at its own pace,
# from its start for each client (a camera whose stream has B-frames).
# Two more name a PEM certificate and its key: the server then speaks RTSPS
# (RTSP over TLS) only. One more names an H.265 Annex B stream that /hevc
# plays again and again, its times and numbers running on (empty: x265
# encodes the test picture as it goes). One more names a file that gets a
# line for each picture the encoder hands the payloader of a live mount:
# "<mount> <SHA-1 of its slice units, in order> <1 for a key frame, else 0>"
# (empty: none), the camera's own count of what it sent. Mounts: /live (H.264 and A-law),
# /video and /ch1../ch4 (H.264), /hevc (H.265), /audio (A-law).
#
# Replay: the server then plays a recorder that keeps one recording, served
# by a small RTSP server of its own (replay_server.py: RFC 2326 with RTP
# interleaved on the connection or over UDP, RFC 6184 packets; an H.265 clip's
# as RFC 7798 has them, the faults that make H.264 units or packets left out:
# "bigKeyFrames", "startLost", "endless"): {"clip": an H.264 or H.265 MP4 file
# (or an Annex B stream, whose picture size may change at its key frames),
# "clipStart": the wall-clock time of its first frame "YYYYMMDDTHHMMSSZ",
# "fps": its frame rate (25), "log": file of one JSON line per request}. Any
# path plays the recording. PLAY starts at the key frame at or before
# "Range: clock=<begin>-[<end>]", or without one at the URL's starttime= (as
# "YYYYMMDDTHHMMSSZ" or Dahua's "YYYY_MM_DD_HH_MM_SS");
# "Scale: n" plays n times faster with RTP times on the recording's own time
# line; a "Require" is answered 551 (but "onvif-replay" when "onvifReplay":
# true, as an ONVIF recorder does); the play ends at the range's end or the
# clip's. "records": [[begin, end], ...] (clock seconds) makes a recorder with
# gaps: only frames inside them are sent, their RTP times running on across
# the gaps, and a range holding none is answered 457. "burst": seconds of the
# clip that each play sends at once before it goes on at the clip's pace (a
# camera's queue of old frames), RTP times unchanged; "burstPace": n sends
# them at n times the clip's pace instead (a link that takes no more). Each request's method,
# URL and headers are logged.
# "lose": picture numbers of the clip whose packets are left out, their
# sequence numbers skipped (a network that loses them).
# "sendLog": a file that gets one line for each picture sent, "<URL path>
# <picture number in the clip> <CLOCK_MONOTONIC seconds>", when its last
# packet went out; "hold": true keeps a session that played to its end open
# and quiet (no BYE), a camera that stopped sending; "endFile": a path: once
# that file exists the camera sends no further picture (the one going out is
# finished) and ends its play as a recording ends, a camera switched off.
# "clockRate", "randomTimes" and "nonKeyOffset" run the camera's clock slow
# or fast, stamp at random, or stamp its pictures apart from its key frames
# (replay_server.CameraClock says how).
# "secondsPerPicture": s sends the pictures s seconds apart, their RTP times
# as far apart (a time-lapse camera; a clip without sound).
# "loop": true plays the clip again and again, its RTP times running on (a
# live camera, which the live client plays without a range); "clockSteps":
# [[s, by], ...] moves the RTP times by `by` seconds from s seconds of play
# on (a camera whose clock was set); "shift": {"every": n, "by": s} stamps
# every n-th picture s seconds off. A SETUP with client_port plays that
# medium over UDP to it; "udpSource": {"undeclared": true, "every": s}
# sends it from another port than the answer's server_port, and from a new
# one every s seconds (a camera behind a NAT), logged {"fault":
# "udpPortChange"}, and with "ssrcAfter": s with another SSRC from s
# seconds of play on (an encoder that restarted), "ssrcEvery": s a new one
# every s seconds from then, numbers and times running on; "firstAfter": s
# sends the first picture s seconds after PLAY, "firstAfterFile": path not
# before that file exists either; "answerSsrc": "hex" names
# that source in SETUP's answer, "noServerPort": true leaves server_port
# out of it; "rtpInfoSeq": n names n as the video's first number in PLAY's
# RTP-Info (its packets do not continue it); "ahead": n sends after every
# n-th picture a datagram of the camera's source from another port,
# numbered two past the camera's next, logged {"fault": "udpAhead",
# "packets": 1}. "hangUp": true closes the connection once the clip has
# played (no BYE; before "played" is logged), later plays sending
# nothing. "udpInject": {"every":
# n, "most": m} sends within every n-th picture, m times a play at most,
# three datagrams that are not the camera's: one of its packets with
# another SSRC from the camera's own port, the same from another port, and
# the packet unchanged from 127.0.0.2, logged {"fault": "udpInject",
# "packets": 3}. "extraVideoTracks": n describes n more video media after
# the clip's own, which are never played (a camera's long SDP).
# "bigKeyFrames", "stalls", "startLost", "filler" and "endless" make the
# video large or broken as cameras send it (replay_server.StreamFaults says
# how); each fault made, and each receiver report the client sends, is a
# line of the log.
# "auth": {"user", "password", "scheme": "Basic"|"Digest"} makes every
# request without those credentials get 401 and the scheme's challenge;
# "redirect": {"path", "status", "location"} answers a DESCRIBE of that path
# with the status and the Location (a camera that moved).
import sys
if len(sys.argv) > 10 and sys.argv[10]:
    import replay_server
    bind = sys.argv[11] if len(sys.argv) > 11 and sys.argv[11] else '127.0.0.1'
    replay_server.main(int(sys.argv[1]), sys.argv[10], bind)
    sys.exit(0)
import os
import signal


# gst-rtsp-server 1.22 aborts the whole process on an assertion when a PLAY
# finds a stream without rates (seen with many cameras connecting at once to
# a shared media on a loaded machine). The server runs in a child process:
# when that dies of a signal other than a stop, it starts again on the same
# port (as a camera that rebooted) and says so in the output. The child ends
# with this process.
def supervise():
    while True:
        child = os.fork()
        if child == 0:
            import ctypes
            ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
            return
        _, status = os.waitpid(child, 0)
        if not os.WIFSIGNALED(status):
            sys.exit(os.WEXITSTATUS(status))
        sig = os.WTERMSIG(status)
        if sig in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
            sys.exit(128 + sig)
        print('server died of signal %d; starting again' % sig, flush=True)


supervise()
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gio, Gst, GstRtspServer, GLib

port, user, password, width, height, fps, kbps, gop, shared = sys.argv[1:10]
if '/' not in fps:
    fps += '/1'

host = sys.argv[11] if len(sys.argv) > 11 and sys.argv[11] else '127.0.0.1'
clip = sys.argv[12] if len(sys.argv) > 12 else ''
tls = sys.argv[13:15] if len(sys.argv) > 14 and sys.argv[13] else None
hevc_clip = sys.argv[15] if len(sys.argv) > 15 else ''
send_log_path = sys.argv[16] if len(sys.argv) > 16 else ''
Gst.init(None)

video = ('videotestsrc is-live=true pattern=ball ! video/x-raw,width={w},height={h},framerate={f} '
         '! x264enc tune=zerolatency speed-preset=ultrafast bitrate={b} key-int-max={g} '
         '! rtph264pay name=pay0 pt=96 config-interval=1').format(w=width, h=height, f=fps, b=kbps, g=gop)
# An H.265 camera's stream: the same picture, through x265.
hevc = ('videotestsrc is-live=true pattern=ball ! video/x-raw,width={w},height={h},framerate={f} '
        '! x265enc tune=zerolatency speed-preset=ultrafast bitrate={b} key-int-max={g} '
        '! rtph265pay name=pay0 pt=96 config-interval=1').format(w=width, h=height, f=fps, b=kbps, g=gop)
if hevc_clip:
    # Encoded once beforehand: x265 encoding as it went took most of two
    # busy cores, and its pictures came late. The stream is paced by the
    # media's sinks, as /clip's.
    hevc = ('appsrc name=loop format=time caps=video/x-h265,stream-format=byte-stream,alignment=au,framerate={f} '
            '! h265parse ! rtph265pay name=pay0 pt=96 config-interval=1').format(f=fps)
# Sound in 20 ms packets, as cameras send G.711: audiotestsrc's own 128 ms
# buffers went out in lumps that came up to 128 ms after the pictures of
# their time.
audio = ('audiotestsrc is-live=true wave=sine samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 '
         '! alawenc ! rtppcmapay name={name} pt=8')

server = GstRtspServer.RTSPServer()
server.set_address(host)
server.set_service(port)
server.set_backlog(256)  # many clients may connect at once

# Who may play: the user, or (over TLS without one) anybody.
role = user or ('anonymous' if tls else '')
if role:
    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string('media.factory.role', role)
    if user:
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
    else:
        auth.set_default_token(token)
    if tls:
        auth.set_tls_certificate(Gio.TlsCertificate.new_from_files(tls[0], tls[1]))
    server.set_auth(auth)



def access_units(data):
    """An H.265 Annex B stream's pictures, each as Annex B bytes: a picture
    begins with a parameter set, a delimiter or a prefix SEI after a slice,
    or with a slice that says it is a picture's first."""
    from replay_server import nal_units
    pictures, units, sliced = [], [], False
    for nal in nal_units(data):
        kind = (nal[0] >> 1) & 0x3f
        first_slice = kind < 32 and len(nal) > 2 and nal[2] & 0x80
        if sliced and (kind in (32, 33, 34, 35, 39) or first_slice):
            pictures.append(b''.join(b'\x00\x00\x00\x01' + u for u in units))
            units, sliced = [], False
        units.append(nal)
        sliced = sliced or kind < 32
    if sliced:
        pictures.append(b''.join(b'\x00\x00\x00\x01' + u for u in units))
    return pictures


def slice_digest(units, h265=False):
    """The SHA-1 of a picture's slice units, each without the zeros that end
    it, one after the other."""
    import hashlib
    digest = hashlib.sha1()
    for nal in units:
        kind = (nal[0] >> 1) & 0x3f if h265 else nal[0] & 0x1f
        if (kind < 32) if h265 else (1 <= kind <= 5):
            digest.update(nal.rstrip(b'\0'))
    return digest.hexdigest()


def picture_units(data, length_size):
    """A picture's units: Annex B (length_size 0), or each after its length
    in length_size bytes (the avc and hvc stream formats)."""
    if not length_size:
        from replay_server import nal_units
        return nal_units(data)
    units, p = [], 0
    while p + length_size <= len(data):
        n = int.from_bytes(data[p:p + length_size], 'big')
        units.append(data[p + length_size:p + length_size + n])
        p += length_size + n
    return [u for u in units if u]


send_log = open(send_log_path, 'a', buffering=1) if send_log_path else None


def log_pictures(media, path):
    """Logs each picture that reaches the media's payloader."""
    pay = media.get_element().get_by_name('pay0')
    if pay is None:
        return
    h265 = path == '/hevc'

    def probe(pad, info):
        buf = info.get_buffer()
        # The encoder's stream format, from the caps: Annex B, or units after
        # their lengths (whose size the codec data's fifth byte, or for H.265
        # its 22nd, gives).
        length_size = 0
        caps = pad.get_current_caps()
        st = caps.get_structure(0) if caps else None
        if st is not None and st.get_string('stream-format') in ('avc', 'avc3', 'hvc1', 'hev1'):
            length_size = 4
            ok, codec_data = st.get_value('codec_data').map(Gst.MapFlags.READ) if st.has_field('codec_data') \
                else (False, None)
            if ok:
                config = bytes(codec_data.data)
                at = 21 if h265 else 4
                if len(config) > at:
                    length_size = (config[at] & 3) + 1
                st.get_value('codec_data').unmap(codec_data)
        ok, mapped = buf.map(Gst.MapFlags.READ)
        if ok:
            key = 0 if buf.has_flags(Gst.BufferFlags.DELTA_UNIT) else 1
            units = picture_units(bytes(mapped.data), length_size)
            send_log.write('%s %s %d\n' % (path, slice_digest(units, h265), key))
            buf.unmap(mapped)
        return Gst.PadProbeReturn.OK

    pay.get_static_pad('sink').add_probe(Gst.PadProbeType.BUFFER, probe)


def play_in_a_loop(media, pictures, frame_ns):
    """Feeds the media's appsrc the pictures again and again, each stamped
    one frame after the one before."""
    src = media.get_element().get_by_name('loop')
    sent = [0]

    def need_data(appsrc, _length):
        n = sent[0]
        sent[0] += 1
        buf = Gst.Buffer.new_wrapped(pictures[n % len(pictures)])
        buf.pts = buf.dts = n * frame_ns
        buf.duration = frame_ns
        appsrc.emit('push-buffer', buf)

    src.connect('need-data', need_data)


mounts = server.get_mount_points()
for path, launch in (('/live', video + ' ' + audio.format(name='pay1')),
                     ('/video', video),
                     ('/hevc', hevc),
                     ('/audio', audio.format(name='pay0'))) + tuple(
        # The channels of a recorder: video each.
        ('/ch%d' % n, video) for n in range(1, 5)) + (
        (('/clip', 'filesrc location="{c}" ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1'
          .format(c=clip)),) if clip else ()):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch('( ' + launch + ' )')
    factory.set_shared(shared == '1')
    if path == '/hevc' and hevc_clip:
        num, den = (int(x) for x in fps.split('/'))
        frame_ns = Gst.SECOND * den // num
        with open(hevc_clip, 'rb') as f:
            clip_pictures = access_units(f.read())
        if not clip_pictures:
            print('no H.265 pictures in %s' % hevc_clip, flush=True)
            sys.exit(1)
        factory.connect('media-configure', lambda _factory, media, p=clip_pictures, d=frame_ns:
                        play_in_a_loop(media, p, d))
    if send_log and path != '/audio':
        factory.connect('media-configure', lambda _factory, media, p=path: log_pictures(media, p))
    if role:
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role(role, 'media.factory.access', True)
        perms.add_permission_for_role(role, 'media.factory.construct', True)
        factory.set_permissions(perms)
    mounts.add_factory(path, factory)

ready = False
server.connect('client-connected', lambda srv, client: ready and print('client connected', flush=True))

if server.attach(None) == 0:
    print('attach failed', flush=True)
    sys.exit(1)


def take_clients():
    global ready
    if not ready:
        ready = True
        print('listening', flush=True)
    return False


# The same assertion hits the first PLAY of a media whose first picture has
# not yet left it. A shared media is played once here, by a client of this
# process that stays, before others are taken: then every later PLAY finds
# the media running.
warm = None
if shared == '1':
    warm = Gst.parse_launch('rtspsrc location=rtsp://{h}:{p}/video protocols=tcp latency=0 user-id="{u}" '
                            'user-pw="{w}" ! fakesink sync=false signal-handoffs=true name=sink'
                            .format(h=host, p=port, u=user, w=password))
    warm.get_by_name('sink').connect('handoff', lambda *args: GLib.idle_add(take_clients))
    warm.set_state(Gst.State.PLAYING)
    GLib.timeout_add_seconds(20, take_clients)  # never hold the clients back for ever
else:
    take_clients()
GLib.MainLoop().run()
