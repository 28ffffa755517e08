# An RTSP server over gst-rtsp-server (python3-gi) on 127.0.0.1, for the
# tests, benchmarks and the soak run. Arguments: port, user, password (empty
# for none), width, height, fps, x264 bit rate in kbit/s, key-frame interval,
# shared ("1": one encoder feeds every client of a mount), and optionally a
# replay description (JSON file). Prints "listening" once it accepts clients.
#
# Replay, as recorders serve recordings: {"clip": an H.264 MP4 file,
# "clipStart": its first frame's wall-clock time "YYYYMMDDTHHMMSSZ",
# "mounts": paths that serve it, "log": file of one JSON line per request}.
# A PLAY starts at "Range: clock=<begin>-[<end>]" or, without one, at the
# URL's starttime=; the request's headers are logged (method, Range, Scale,
# Rate-Control, Require, Speed, URL); an unknown Require is answered 551 by
# the server; Scale plays faster.
import calendar
import json
import sys
import threading
import time
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtsp', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtsp, GstRtspServer, GLib
from urllib.parse import parse_qs

port, user, password, width, height, fps, kbps, gop, shared = sys.argv[1:10]
replay = None
if len(sys.argv) > 10 and sys.argv[10]:
    with open(sys.argv[10]) as f:
        replay = json.load(f)
Gst.init(None)
log_lock = threading.Lock()


def clock_secs(text):
    return calendar.timegm(time.strptime(text.strip().rstrip('Z').split('.')[0], '%Y%m%dT%H%M%S'))


def header(msg, name):
    res, value = msg.get_header_by_name(name, 0)
    return value if res == GstRtsp.RTSPResult.OK else None


def on_request(client, ctx, method):
    msg = ctx.request
    uri = ctx.uri.get_request_uri() if ctx.uri else ''
    entry = {'method': method, 'url': uri}
    for name in ('Range', 'Scale', 'Speed', 'Rate-Control', 'Require', 'Authorization'):
        value = header(msg, name)
        if value is not None:
            entry[name] = value if name != 'Authorization' else value.split(' ')[0]
    if method == 'PLAY':
        # Recorders seek by wall-clock time: turn it into the clip's own range.
        start = clip_start = clock_secs(replay['clipStart'])
        end = None
        rng = header(msg, 'Range') or ''
        if rng.startswith('clock='):
            begin_text, _, end_text = rng[len('clock='):].partition('-')
            start = clock_secs(begin_text)
            end = clock_secs(end_text) if end_text.strip() else None
        else:
            query = parse_qs(ctx.uri.query or '') if ctx.uri else {}
            if 'starttime' in query:
                start = clock_secs(query['starttime'][0])
        offset = max(0, start - clip_start)
        npt = 'npt=%d-' % offset + ('%d' % max(offset, end - clip_start) if end else '')
        msg.remove_header(GstRtsp.RTSPHeaderField.RANGE, -1)
        msg.add_header(GstRtsp.RTSPHeaderField.RANGE, npt)
        entry['npt'] = npt
    with log_lock:
        with open(replay['log'], 'a') as f:
            f.write(json.dumps(entry, sort_keys=True) + '\n')
    return GstRtsp.RTSPStatusCode.OK


def on_client(server, client):
    for method in ('options', 'describe', 'setup', 'play', 'teardown'):
        client.connect('pre-%s-request' % method, on_request, method.upper())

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
served = [('/live', video + ' ' + audio.format(name='pay1'), shared == '1'),
          ('/video', video, shared == '1'),
          ('/audio', audio.format(name='pay0'), shared == '1')]
if replay:
    clip = ('filesrc location="%s" ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1'
            % replay['clip'])
    served += [(m, clip, False) for m in replay['mounts']]
    open(replay['log'], 'a').close()
    server.connect('client-connected', on_client)
for path, launch, is_shared in served:
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch('( ' + launch + ' )')
    factory.set_shared(is_shared)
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
