# GStreamer's depayloader over a trace of RTP packets (capture_rtp.py's
# format), for the reader's differential test:
#   gst_depay.py TRACE ENCODING FMTP OUT
# ENCODING is "H264" or "H265", FMTP the SDP's fmtp parameters ("" for
# none). The packets go to appsrc in sequence order (each once), through
# rtph264depay or rtph265depay (byte-stream, access units) to appsink; OUT
# gets a line per access unit: "<RTP time> <its bytes in hex>".
import struct
import sys

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstApp', '1.0')
from gi.repository import Gst, GstApp  # noqa: E402


def read_trace(path):
    data = open(path, 'rb').read()
    assert data.startswith(b'KVRTP1\n')
    at, packets = 7, []
    while at + 6 <= len(data):
        _, n = struct.unpack('>IH', data[at:at + 6])
        packets.append(data[at + 6:at + 6 + n])
        at += 6 + n
    return packets


def in_order(packets):
    """The packets by extended sequence number, each once (none shorter
    than an RTP header)."""
    seen, out, ext, last = set(), [], 0, None
    for p in packets:
        if len(p) < 12:
            continue
        seq = struct.unpack('>H', p[2:4])[0]
        if last is not None:
            step = (seq - last) & 0xffff
            ext += step if step < 0x8000 else step - 0x10000
        else:
            ext = seq
        last = seq
        if ext in seen:
            continue
        seen.add(ext)
        out.append((ext, p))
    return [p for _, p in sorted(out, key=lambda e: e[0])]


def main():
    trace, encoding, fmtp, out = sys.argv[1:5]
    Gst.init(None)
    caps = 'application/x-rtp,media=video,clock-rate=90000,encoding-name=%s,payload=96' % encoding
    for item in fmtp.split(';'):
        if '=' in item:
            k, v = item.strip().split('=', 1)
            caps += ',%s=(string)"%s"' % (k.strip(), v.strip())
    depay = 'rtph264depay' if encoding == 'H264' else 'rtph265depay'
    parse = 'video/x-h264' if encoding == 'H264' else 'video/x-h265'
    pipeline = Gst.parse_launch(
        'appsrc name=src format=time caps=%s ! %s ! %s,stream-format=byte-stream,alignment=au ! '
        'appsink name=sink sync=false' % (Gst.Caps.from_string(caps).to_string().replace(' ', ''), depay, parse))
    src, sink = pipeline.get_by_name('src'), pipeline.get_by_name('sink')
    pipeline.set_state(Gst.State.PLAYING)
    packets = in_order(read_trace(trace))
    first, ext, last = None, 0, None
    for p in packets:
        t = struct.unpack('>I', p[4:8])[0]
        if last is None:
            first, ext = t, 0
        else:
            d = (t - last) & 0xffffffff
            ext += d if d < 0x80000000 else d - 0x100000000
        last = t
        b = Gst.Buffer.new_wrapped(p)
        b.pts = b.dts = max(0, ext + 90000) * Gst.SECOND // 90000
        src.emit('push-buffer', b)
    src.emit('end-of-stream')
    with open(out, 'w') as f:
        while True:
            s = sink.emit('pull-sample')
            if s is None:
                break
            b = s.get_buffer()
            ok, m = b.map(Gst.MapFlags.READ)
            rtp = (round(b.pts * 90000 / Gst.SECOND) - 90000 + first) & 0xffffffff
            f.write('%d %s\n' % (rtp, bytes(m.data).hex()))
            b.unmap(m)
    pipeline.set_state(Gst.State.NULL)


main()
