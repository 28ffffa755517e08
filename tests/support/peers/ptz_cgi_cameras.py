# The CGI PTZ interfaces of smaller vendors for the tests, behind HTTP
# Digest (http_device.py): Bosch rcp.xml, Foscam CGIProxy.fcgi, EasyN
# decoder_control.cgi, Tenvis media/?action=cmd and Microdigital
# cgi-bin/fwptzctr.cgi. Written from the vendors' public CGI descriptions.
#
# Arguments: port, description (JSON), log file; prints "listening". Every
# command is logged as http_device.py's ptz_request says.
#
# Bosch: the head keeps a pan, tilt and zoom value; a read payload
# (0x85000601<axis>01, axis 12 pan, 13 tilt, 14 zoom) answers
# <rcp><result><str>00 00 hi lo</str></result></rcp>, a write
# (0x85000601<axis>02<hex>) stores the hex value. The description's "bosch"
# object sets the start values {"pan", "tilt", "zoom"}; mode "boschStatus"
# answers every rcp.xml request with that status and "boschBody" with that
# text instead.
import sys
from urllib.parse import parse_qs, urlsplit

from http_device import Handler, main

bosch = {}


class PtzCgiHandler(Handler):
    def route(self):
        url = urlsplit(self.path)
        path = url.path.lstrip('/')
        if path == 'rcp.xml':
            return self.bosch(parse_qs(url.query))
        if path in ('cgi-bin/CGIProxy.fcgi', 'decoder_control.cgi', 'media/', 'cgi-bin/fwptzctr.cgi'):
            return self.ptz_request('OK\r\n')
        self.read_body()
        return self.send(404, b'', 'text/plain')

    def bosch(self, q):
        mode = self.device.mode
        if not bosch:
            bosch.update({'12': 0, '13': 0, '14': 0})
            start = self.device.description.get('bosch', {})
            bosch.update({'12': start.get('pan', 0), '13': start.get('tilt', 0), '14': start.get('zoom', 0)})
        if mode.get('boschStatus'):
            return self.ptz_request(mode.get('boschBody', 'error'), int(mode['boschStatus']))
        if 'boschBody' in mode:
            return self.ptz_request(mode['boschBody'], 200, 'text/xml')
        payload = q.get('payload', [''])[0].lower()
        answer = '<rcp><result><str>00 00</str></result></rcp>'
        if payload.startswith('0x85000601') and len(payload) >= 14:
            axis, op = payload[10:12], payload[12:14]
            with self.device.lock:
                if op == '01' and axis in bosch:
                    v = bosch[axis] & 0xffff
                    answer = '<rcp><result><str>00 00 %02x %02x</str></result></rcp>' % (v >> 8, v & 0xff)
                elif op == '02' and axis in bosch:
                    bosch[axis] = int(payload[14:] or '0', 16)
        return self.ptz_request(answer, 200, 'text/xml')


if __name__ == '__main__':
    main(PtzCgiHandler, 'ptzcam')
