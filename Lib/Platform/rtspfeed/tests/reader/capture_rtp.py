# Records a camera's video RTP as a trace for the reader's tests: each
# packet with the microseconds since the first came, in the order it came.
#   capture_rtp.py rtsp URL SECONDS OUT   plays URL (RTP on the connection)
#   capture_rtp.py udp PORT SECONDS OUT   takes datagrams on 127.0.0.1:PORT
# OUT gets the packets ("KVRTP1\n", then per packet: 4-byte microseconds,
# 2-byte length, the bytes); OUT.fmtp gets the encoding and fmtp of the
# video ("H264/90000 packetization-mode=1;sprop-parameter-sets=...").
import socket
import struct
import sys
import time


def rtsp_trace(url, seconds):
    host, port = url.split('/')[2].split(':')
    s = socket.create_connection((host, int(port)))
    buf = b''
    cseq = [0]

    def request(method, target, extra=''):
        nonlocal buf
        cseq[0] += 1
        s.sendall(('%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n' % (method, target, cseq[0], extra)).encode())
        while b'\r\n\r\n' not in buf:
            buf += s.recv(65536)
        head, buf = buf.split(b'\r\n\r\n', 1)
        head = head.decode()
        length = 0
        for line in head.split('\r\n'):
            if line.lower().startswith('content-length:'):
                length = int(line.split(':')[1])
        while len(buf) < length:
            buf += s.recv(65536)
        body, buf = buf[:length].decode(), buf[length:]
        return head, body

    _, sdp = request('DESCRIBE', url, 'Accept: application/sdp\r\n')
    fmtp, rtpmap, control = '', '', ''
    for line in sdp.split('\r\n'):
        if line.startswith('a=rtpmap:'):
            rtpmap = line.split(' ', 1)[1]
        elif line.startswith('a=fmtp:'):
            fmtp = line.split(' ', 1)[1]
        elif line.startswith('a=control:') and rtpmap and not control:
            control = line.split(':', 1)[1]
    target = control if control.startswith('rtsp:') else url.rstrip('/') + '/' + control
    head, _ = request('SETUP', target, 'Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n')
    session = [l.split(':', 1)[1].strip().split(';')[0] for l in head.split('\r\n') if l.lower().startswith('session:')][0]
    request('PLAY', url, 'Session: %s\r\n' % session)
    packets, start = [], None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while len(buf) >= 4 and buf[0:1] == b'$':
            n = struct.unpack('>H', buf[2:4])[0]
            if len(buf) < 4 + n:
                break
            if buf[1] == 0:
                now = time.monotonic()
                start = start if start is not None else now
                packets.append((int((now - start) * 1e6), buf[4:4 + n]))
            buf = buf[4 + n:]
        if buf and buf[0:1] != b'$':
            at = buf.find(b'\r\n\r\n')
            if at < 0:
                buf += s.recv(65536)
                continue
            buf = buf[at + 4:]
            continue
        buf += s.recv(65536)
    s.close()
    return packets, rtpmap + ' ' + fmtp


def udp_trace(port, seconds):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(0.2)
    packets, start = [], None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            d = s.recv(65536)
        except socket.timeout:
            continue
        now = time.monotonic()
        start = start if start is not None else now
        packets.append((int((now - start) * 1e6), d))
    return packets


def main():
    kind, where, seconds, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    if kind == 'rtsp':
        packets, fmtp = rtsp_trace(where, seconds)
        open(out + '.fmtp', 'w').write(fmtp + '\n')
    else:
        packets = udp_trace(int(where), seconds)
    with open(out, 'wb') as f:
        f.write(b'KVRTP1\n')
        for us, data in packets:
            f.write(struct.pack('>IH', us, len(data)) + data)
    print(len(packets), 'packets')


main()
