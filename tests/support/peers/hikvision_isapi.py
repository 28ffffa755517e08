# A Hikvision device for the tests: the ISAPI JSON interface of an
# access-control terminal (person store, delete-all with search pages and
# delete progress, face library with multipart uploads), a camera's plate
# audit list import and its device information, behind HTTP Digest.
# Written from Hikvision's public ISAPI descriptions; grown by later issues.
#
# Arguments: port, description (JSON), log file. Prints "listening" once it
# accepts connections. Each request is logged as one JSON line: method, path,
# and what the device saw (JSON bodies, search ids and positions, face record
# and picture size, plate list length and sha256).
#
# The description (all keys optional):
#   users          {"name": "password"}: Digest credentials (none: open)
#   persons        employee numbers in the store (strings), or a count N
#                  for "1".."N"
#   deviceInfo     the DeviceInfo object of GET ISAPI/System/deviceInfo
#   mode           how to answer, also changed at run time by POST /control:
#     deleteModes      the "@opt" of the delete capabilities ("all,byEmployeeNo")
#     processingPolls  DeleteProcess answers "processing" this often, then
#                      "success" (or deleteStatus when set)
#     deleteStatus     the final DeleteProcess status
#     stallSearch      search pages find nobody while totalMatches stays
#     refuse           {path fragment: HTTP status}: answer that status with a
#                      failing status object
#     badJson          [path fragment]: answer "application/json" that is not JSON
#     faceFpid         the FPID a face upload answers (default: the record's)
#     plateAnswer      the plate import's answer text ("OK" by default)
#     plateStatus      the plate import's HTTP status (200 by default)
#     searchStatus     answer record searches with this HTTP status
#     searchBody       answer record searches with this text (not XML, ...)
#     endlessMore      every search page says "MORE" (a device that never ends)
#     timeBody         answer GET <prefix>/System/time with this text
#   PTZ            PUT ISAPI/PTZCtrl/channels/<n>/continuous and its NVR proxy
#                  form are logged (see http_device.py) and answered OK
#   Recordings (the record search, ContentMgmt/search, and the clock):
#   recordings     {trackID: [[begin, end], ...]} in camera seconds (UTC
#                  digits of the camera's clock), or {trackID: {"first": s,
#                  "count": n, "length": s, "gap": s}}
#   apiPrefix      "ISAPI" (default) or "PSIA": the prefix System/time answers
#   cameraOffset   seconds the camera's clock runs ahead of this host's
#   timeZone       the designator after System/time's localTime ("+03:00",
#                  "Z", "" for none; default "Z")
#   rtspPort       the port the playbackURI names (the replay server's)
#   playbackHost   the host the playbackURI names (default 127.0.0.1)
#   pageLimit      most results a page holds (default 50, as asked)
#   searchCap      results one searchID reaches before "OK" (default 1000)
# The alert stream, GET ISAPI/Event/notification/alertStream: an endless
# multipart/mixed body (boundary "boundary") fed through POST /control/stream
# with "stream": "alert" (http_device.py); idle, it sends an inactive
# videoloss alert as its heartbeat. mode "refuse" applies to it as well.
import calendar
import email.parser
import email.policy
import hashlib
import json
import sys
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

sys.path.insert(0, __import__('os').path.dirname(__file__))
import http_device  # noqa: E402

OK = {'statusCode': 1, 'statusString': 'OK', 'subStatusCode': 'ok'}


class Isapi(http_device.Handler):
    store_lock = threading.Lock()
    persons = None
    process_left = 0

    @classmethod
    def init_store(cls, description):
        p = description.get('persons', [])
        cls.persons = [str(i) for i in range(1, p + 1)] if isinstance(p, int) else [str(x) for x in p]

    def mode(self, key, default=None):
        with self.device.lock:
            return self.device.mode.get(key, default)

    def refused(self):
        for fragment, status in self.mode('refuse', {}).items():
            if fragment in self.path:
                self.send_json(int(status), {'statusCode': 4, 'statusString': 'Invalid Operation',
                                             'subStatusCode': 'notSupport'})
                return True
        for fragment in self.mode('badJson', []):
            if fragment in self.path:
                self.send(200, b'<not json>')
                return True
        return False

    def recordings(self, track):
        plan = self.device.description.get('recordings', {}).get(track, [])
        if isinstance(plan, dict):
            first, length, gap = int(plan['first']), int(plan['length']), int(plan.get('gap', 0))
            return [(first + i * (length + gap), first + i * (length + gap) + length) for i in range(int(plan['count']))]
        return [(int(b), int(e)) for b, e in plan]

    def clock_route(self, path):
        prefix = self.device.description.get('apiPrefix', 'ISAPI')
        if path == prefix + '/System/time':
            self.device.log({'method': self.command, 'path': self.path})
            body = self.mode('timeBody')
            if body is None:
                now = time.time() + float(self.device.description.get('cameraOffset', 0))
                zone = self.device.description.get('timeZone', 'Z')
                body = ('<?xml version="1.0" encoding="UTF-8"?><Time version="2.0" '
                        'xmlns="http://www.hikvision.com/ver20/XMLSchema"><timeMode>NTP</timeMode>'
                        '<localTime>%s%s</localTime><timeZone>CST-0:00:00</timeZone></Time>'
                        % (time.strftime('%Y-%m-%dT%H:%M:%S', time.gmtime(now)), zone))
            return self.send(200, body, 'application/xml')
        if path == prefix + '/ContentMgmt/search' or path == prefix + '/ContentMgmt/search/':
            return self.record_search()
        return self.send(404, b'')

    def record_search(self):
        body = self.read_body()
        entry = {'method': self.command, 'path': self.path}
        try:
            root = ET.fromstring(body)
            text = lambda name: (root.findtext('.//' + name) or '').strip()
            track, sid = text('trackID'), text('searchID')
            pos, asked = int(text('searchResultPostion') or 0), int(text('maxResults') or 0)
            start, end = text('startTime'), text('endTime')
        except (ET.ParseError, ValueError) as e:
            self.device.log(dict(entry, error=str(e)))
            return self.send(400, b'bad request', 'text/plain')
        entry.update({'search': True, 'searchID': sid, 'position': pos, 'track': track, 'start': start, 'end': end})
        self.device.log(entry)
        status = self.mode('searchStatus')
        if status:
            return self.send(int(status), '<ResponseStatus><statusCode>4</statusCode></ResponseStatus>',
                             'application/xml')
        if self.mode('searchBody') is not None:
            return self.send(200, self.mode('searchBody'), 'application/xml')
        parse = lambda t: calendar.timegm(time.strptime(t.rstrip('Z'), '%Y-%m-%dT%H:%M:%S'))
        begin, finish = parse(start), parse(end)
        matches = [r for r in self.recordings(track) if r[1] > begin and r[0] < finish]
        cap = int(self.device.description.get('searchCap', 1000))
        matches = matches[:cap]
        limit = min(asked or 50, int(self.device.description.get('pageLimit', 50)))
        page = matches[pos:pos + limit]
        if not matches:
            state = 'NO MATCHES'
        elif self.mode('endlessMore'):
            state = 'MORE'
            page = page or matches[-limit:]
        else:
            state = 'MORE' if pos + len(page) < len(matches) else 'OK'
        host = self.device.description.get('playbackHost', '127.0.0.1')
        port = self.device.description.get('rtspPort', 554)
        iso = lambda t: time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(t))
        compact = lambda t: time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(t))
        items = ''.join(
            '<searchMatchItem><sourceID>{%s}</sourceID><trackID>%s</trackID><timeSpan><startTime>%s</startTime>'
            '<endTime>%s</endTime></timeSpan><mediaSegmentDescriptor><contentType>video</contentType>'
            '<codecType>H.264-BP</codecType><playbackURI>%s</playbackURI></mediaSegmentDescriptor>'
            '</searchMatchItem>' % (sid, track, iso(b), iso(e), escape(
                'rtsp://%s:%s/Streaming/tracks/%s/?starttime=%s&endtime=%s&name=rec%d&size=1000'
                % (host, port, track, compact(b), compact(e), b)))
            for b, e in page)
        self.send(200, '<?xml version="1.0" encoding="UTF-8"?><CMSearchResult version="2.0" '
                  'xmlns="http://www.hikvision.com/ver20/XMLSchema"><searchID>%s</searchID>'
                  '<responseStatus>true</responseStatus><responseStatusStrg>%s</responseStatusStrg>'
                  '<numOfMatches>%d</numOfMatches><matchList>%s</matchList></CMSearchResult>'
                  % (escape(sid), state, len(page), items), 'application/xml')

    HEARTBEAT = {'head': {'Content-Type': 'application/xml; charset="UTF-8"'},
                 'body': '<EventNotificationAlert version="2.0"><channelID>1</channelID>'
                         '<eventType>videoloss</eventType><eventState>inactive</eventState>'
                         '</EventNotificationAlert>'}

    def route(self):
        path = self.path.lstrip('/')
        route = path.split('?')[0]
        if route.startswith('ISAPI/PTZCtrl/channels/') or route.startswith('ISAPI/ContentMgmt/PTZCtrlProxy/channels/'):
            return self.ptz_request('<?xml version="1.0" encoding="UTF-8"?><ResponseStatus><statusCode>1</statusCode>'
                                    '<statusString>OK</statusString></ResponseStatus>', 200, 'application/xml')
        if route == 'ISAPI/Event/notification/alertStream':
            if self.refused():
                return
            return self.serve_stream('alert', 'multipart/mixed; boundary=boundary', self.HEARTBEAT)
        if route.endswith('/System/time') or '/ContentMgmt/search' in route:
            return self.clock_route(route)
        if path.startswith('ISAPI/Traffic/channels/1/licensePlateAuditData'):
            return self.plate_import()
        body = self.read_body() if self.command in ('POST', 'PUT') else b''
        entry = {'method': self.command, 'path': self.path}
        is_multipart = 'multipart/form-data' in self.headers.get('Content-Type', '')
        if body and not is_multipart:
            try:
                entry['json'] = json.loads(body)
            except ValueError:
                entry['raw'] = body.decode('latin-1')
        if is_multipart:
            entry.update(self.parse_face(body))
        self.device.log(entry)
        if self.refused():
            return
        route = path.split('?')[0]
        handler = {
            'ISAPI/System/deviceInfo': self.device_info,
            'ISAPI/AccessControl/UserInfoDetail/Delete/capabilities': self.delete_capabilities,
            'ISAPI/AccessControl/UserInfo/Search': self.search,
            'ISAPI/AccessControl/UserInfoDetail/Delete': self.delete_all,
            'ISAPI/AccessControl/UserInfoDetail/DeleteProcess': self.delete_process,
            'ISAPI/AccessControl/UserInfo/Record': self.add_user,
            'ISAPI/AccessControl/UserInfo/Modify': self.modify_user,
            'ISAPI/AccessControl/UserInfo/Delete': self.delete_user,
            'ISAPI/Intelligent/FDLib/Count': self.fdlib_count,
            'ISAPI/Intelligent/FDLib/FaceDataRecord': self.face_record,
            'ISAPI/Intelligent/FDLib/FDSetUp': self.face_record,
        }.get(route)
        if handler is None:
            return self.send(404, b'')
        handler(entry)

    def device_info(self, entry):
        info = self.device.description.get('deviceInfo', {'deviceName': 'ISAPI simulator', 'model': 'DS-SIM',
                                                           'serialNumber': 'SIM0001', 'firmwareVersion': 'V5.7.0'})
        self.send_json(200, {'DeviceInfo': info})

    def delete_capabilities(self, entry):
        self.send_json(200, {'UserInfoDetail': {'mode': {'@opt': self.mode('deleteModes', 'all,byEmployeeNo')}}})

    def search(self, entry):
        cond = entry.get('json', {}).get('UserInfoSearchCond', {})
        pos = int(cond.get('searchResultPosition', 0))
        count = min(int(cond.get('maxResults', 10)), 10)
        with self.store_lock:
            page = [] if self.mode('stallSearch') else self.persons[pos:pos + count]
            total = len(self.persons)
        self.send_json(200, {'UserInfoSearch': {
            'searchID': cond.get('searchID', ''), 'numOfMatches': len(page), 'totalMatches': total,
            'responseStatusStrg': 'MORE' if pos + len(page) < total else 'OK',
            'UserInfo': [{'employeeNo': p, 'name': 'person ' + p} for p in page]}})

    def delete_all(self, entry):
        detail = entry.get('json', {}).get('UserInfoDetail', {})
        with self.store_lock:
            if detail.get('mode') == 'all':
                Isapi.persons = []
            else:
                gone = {e.get('employeeNo') for e in (detail.get('EmployeeNoList') or [])}
                Isapi.persons = [p for p in self.persons if p not in gone]
            Isapi.process_left = int(self.mode('processingPolls', 0))
        self.send_json(200, OK)

    def delete_process(self, entry):
        with self.store_lock:
            left = Isapi.process_left
            Isapi.process_left = max(0, left - 1)
        status = 'processing' if left > 0 else self.mode('deleteStatus', 'success')
        self.send_json(200, {'UserInfoDetailDeleteProcess': {'status': status}})
        self.device.log({'event': 'progress answered', 'status': status})

    def add_user(self, entry):
        user = entry.get('json', {}).get('UserInfo', {})
        with self.store_lock:
            self.persons.append(str(user.get('employeeNo')))
        self.send_json(200, OK)

    def modify_user(self, entry):
        self.send_json(200, OK)

    def delete_user(self, entry):
        cond = entry.get('json', {}).get('UserInfoDelCond', {})
        gone = {str(e.get('employeeNo')) for e in cond.get('EmployeeNoList', [])}
        with self.store_lock:
            Isapi.persons = [p for p in self.persons if p not in gone]
        self.send_json(200, OK)

    def fdlib_count(self, entry):
        answer = dict(OK)
        answer['FDRecordDataInfo'] = [{'FDID': '1', 'faceLibType': 'blackFD', 'recordDataNumber': 0}]
        self.send_json(200, answer)

    def parse_face(self, body):
        head = ('Content-Type: %s\r\n\r\n' % self.headers.get('Content-Type')).encode()
        message = email.parser.BytesParser(policy=email.policy.default).parsebytes(head + body)
        seen = {'parts': []}
        for part in message.iter_parts():
            name = part.get_param('name', header='content-disposition')
            data = part.get_payload(decode=True) or b''
            seen['parts'].append({'name': name, 'type': part.get_content_type(), 'size': len(data)})
            if name == 'FaceDataRecord':
                seen['faceRecord'] = json.loads(data)
            elif name == 'FaceImage':
                seen['imageSha256'] = hashlib.sha256(data).hexdigest()
        return seen

    def face_record(self, entry):
        record = entry.get('faceRecord', {})
        answer = dict(OK)
        answer['FPID'] = self.mode('faceFpid', str(record.get('FPID')))
        self.send_json(200, answer)

    def plate_import(self):
        digest = hashlib.sha256()
        size = 0
        first = None
        for piece in self.body_pieces():
            if first is None and piece:
                first = time.time()
                self.device.log({'event': 'first_bytes', 'path': self.path})
            digest.update(piece)
            size += len(piece)
        self.device.log({'method': self.command, 'path': self.path, 'size': size, 'sha256': digest.hexdigest(),
                         'chunked': self.headers.get('Transfer-Encoding', '').lower() == 'chunked',
                         'contentLength': self.headers.get('Content-Length')})
        status = int(self.mode('plateStatus', 200))
        self.send(status, self.mode('plateAnswer', 'OK'), 'text/plain')


if __name__ == '__main__':
    with open(sys.argv[2]) as f:
        Isapi.init_store(json.load(f))
    http_device.main(Isapi, 'IP Camera(SIM01)')
