# A Uniview camera or recorder for the tests: the LAPI record list and
# recording address (JSON), behind HTTP Digest. Written from Uniview's public
# LAPI description.
#
# Arguments: port, description (JSON), log file; prints "listening". Each
# request is logged as one JSON line (method, path and, for record lists,
# begin, end, limit, offset and how many records the page held).
#
# The description (all keys optional):
#   users          {"name": "password"}
#   recordings     [[begin, end], ...] seconds since 1970, UTC
#   rtspPort       the port of the recording address (the replay server's)
#   playbackHost   the host the recording address names (default 127.0.0.1)
#   mode           changed at run time by POST /control:
#     listStatus   "StatusCode" of record list replies (0)
#     urlStatus    "StatusCode" of RecordURL replies (0)
#     pastEnd      how a page past the last record is answered: "empty"
#                  (an empty array, the default), "missing" (no
#                  "RecordInfos"), "null"
#     garbage      answer record lists with this text instead of JSON
#     httpStatus   answer every LAPI request with this HTTP status
import sys
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, __import__('os').path.dirname(__file__))
import http_device  # noqa: E402

LIST_PATH = '/LAPI/V1.0/Channel/0/Media/Video/Streams/0/Records'
URL_PATH = '/LAPI/V1.0/Channels/0/Media/Video/Streams/RecordURL'


class Lapi(http_device.Handler):
    def mode(self, key, default=None):
        with self.device.lock:
            return self.device.mode.get(key, default)

    def reply(self, status_code, data):
        self.send_json(200, {'Response': {'ResponseURL': urlsplit(self.path).path, 'StatusCode': status_code,
                                          'StatusString': 'Succeed' if status_code == 0 else 'Failed',
                                          'Data': data}})

    def records(self, q):
        begin, end = int(q['Begin'][0]), int(q['End'][0])
        limit, offset = int(q['Limit'][0]), int(q['Offset'][0])
        found = [(b, e) for b, e in self.device.description.get('recordings', []) if e > begin and b < end]
        page = found[offset:offset + limit]
        self.device.log({'method': self.command, 'path': self.path, 'begin': begin, 'end': end, 'limit': limit,
                         'offset': offset, 'count': len(page)})
        garbage = self.mode('garbage')
        if garbage is not None:
            return self.send(200, garbage, 'text/html')
        status = int(self.mode('listStatus', 0))
        if status:
            return self.reply(status, None)
        if not page:
            how = self.mode('pastEnd', 'empty')
            if how == 'missing':
                return self.reply(0, {'Total': len(found)})
            if how == 'null':
                return self.reply(0, {'Total': len(found), 'RecordInfos': None})
        self.reply(0, {'Total': len(found), 'Nums': len(page), 'Offset': offset,
                       'RecordInfos': [{'Begin': b, 'End': e, 'Type': 0} for b, e in page]})

    def route(self):
        url = urlsplit(self.path)
        status = self.mode('httpStatus')
        if status and url.path.startswith('/LAPI/'):
            self.device.log({'method': self.command, 'path': self.path, 'httpStatus': status})
            return self.send(int(status), b'{}')
        if url.path == LIST_PATH and self.command == 'GET':
            return self.records(parse_qs(url.query))
        if url.path == URL_PATH and self.command == 'GET':
            self.device.log({'method': self.command, 'path': self.path})
            status = int(self.mode('urlStatus', 0))
            host = self.device.description.get('playbackHost', '127.0.0.1')
            port = self.device.description.get('rtspPort', 554)
            return self.reply(status, {'URL': 'rtsp://%s:%s/c1/s0/replay/' % (host, port)} if not status else None)
        self.device.log({'method': self.command, 'path': self.path, 'answer': 404})
        self.send(404, b'{}')


if __name__ == '__main__':
    http_device.main(Lapi, 'Uniview LAPI')
