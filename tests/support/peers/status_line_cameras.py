# D-Link and 3S cameras for the tests: their detector status streams, endless
# bodies of text lines (D-Link GET config/notify_stream.cgi, "mdv1=1",
# "pir=on", "audio_detected=on"; 3S GET eventdata.cgi?...&format=status,
# 'Motion.M0.Status="1"'), behind HTTP Digest. Written from the vendors'
# public CGI descriptions.
#
# Arguments: port, description (JSON: "users"), log file; prints "listening".
# Lines are sent with POST /control/stream (http_device.py), "stream":
# "dlink" or "3s", as {"text": ...} parts written in pieces.
import sys
from urllib.parse import urlsplit

sys.path.insert(0, __import__('os').path.dirname(__file__))
import http_device  # noqa: E402


class StatusLines(http_device.Handler):
    def route(self):
        url = urlsplit(self.path)
        self.device.log({'method': self.command, 'path': self.path})
        if url.path == '/config/notify_stream.cgi':
            return self.serve_stream('dlink', 'text/plain', {'text': 'keep_alive\r\n'})
        if url.path == '/eventdata.cgi' and 'format=status' in url.query:
            return self.serve_stream('3s', 'text/plain', {'text': 'Input.I0.Status="0"\r\n'})
        self.send(404, b'')


if __name__ == '__main__':
    http_device.main(StatusLines, 'DCS')
