# Many LAN devices in one process, for the discovery benchmark: each address
# answers SSDP M-SEARCH (its description served over HTTP after a delay) and
# WS-Discovery Probes (its service address answering any POST with 200).
#
# Arguments: description (JSON): {"hosts": [...], "delayMs": n,
# "checkDelayMs": m, "silent": k, "silentLast": false}. Descriptions are
# served n ms late and service addresses answer m ms late. The first k hosts
# name, besides their own, a service address on a port that takes
# connections and never answers: before their own, or after it with
# "silentLast". Prints "listening" when ready.
import http.server
import json
import re
import socket
import socketserver
import sys
import threading
import time

cfg = json.load(open(sys.argv[1]))
hosts = cfg['hosts']
delay = cfg.get('delayMs', 0) / 1000.0
check_delay = cfg.get('checkDelayMs', 0) / 1000.0
silent = cfg.get('silent', 0)
silent_last = cfg.get('silentLast', False)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        pass

    def reply(self, body, ctype):
        self.send_response(200)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        time.sleep(delay)
        host = self.server.server_address[0]
        body = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                '<deviceType>urn:schemas-upnp-org:device:NetworkCamera:1</deviceType>'
                '<friendlyName>Cam %s</friendlyName><manufacturer>Acme</manufacturer>'
                '<modelNumber>X</modelNumber><UDN>uuid:%s</UDN></device></root>') % (host, host)
        self.reply(body.encode(), 'text/xml')

    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        time.sleep(check_delay)
        body = (b'<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
                b'<s:Body><GetSystemDateAndTimeResponse xmlns="http://www.onvif.org/ver10/device/wsdl"/>'
                b'</s:Body></s:Envelope>')
        self.reply(body, 'application/soap+xml')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


servers, silents, senders = {}, {}, {}
for i, h in enumerate(hosts):
    servers[h] = Server((h, 8000), Handler)
    threading.Thread(target=servers[h].serve_forever, daemon=True).start()
    if i < silent:
        s = socket.socket()
        s.bind((h, 8001))
        s.listen(64)
        silents[h] = s
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind((h, 0))
    senders[h] = out


def group_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('', port))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton('239.255.255.250') + socket.inet_aton(hosts[0]))
    return s


def ssdp(sock):
    while True:
        data, sender = sock.recvfrom(8192)
        if not data.startswith(b'M-SEARCH'):
            continue
        for h in hosts:
            senders[h].sendto(('HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n'
                               'LOCATION: http://%s:8000/desc.xml\r\nSERVER: Linux UPnP/1.0 bench/1\r\n'
                               'ST: upnp:rootdevice\r\nUSN: uuid:%s::upnp:rootdevice\r\n\r\n' % (h, h)).encode(),
                              sender)


def wsd(sock):
    while True:
        data, sender = sock.recvfrom(65536)
        m = re.search(rb'<[^>]*MessageID>([^<]*)<', data)
        if not m or b'Probe' not in data:
            continue
        for i, h in enumerate(hosts):
            xaddrs = ['http://%s:8000/onvif/device_service' % h]
            if i < silent:
                silent_xaddr = 'http://%s:8001/onvif/device_service' % h
                xaddrs = xaddrs + [silent_xaddr] if silent_last else [silent_xaddr] + xaddrs
            xaddrs = ' '.join(xaddrs)
            reply = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                     'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
                     'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
                     'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><s:Header><a:RelatesTo>%s</a:RelatesTo>'
                     '</s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>'
                     'urn:uuid:%s</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>'
                     '<d:Scopes>onvif://www.onvif.org/name/Cam</d:Scopes><d:XAddrs>%s</d:XAddrs>'
                     '</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>') % (
                         m.group(1).decode(), h, xaddrs)
            senders[h].sendto(reply.encode(), sender)


# Both groups are joined before "listening": a search sent as soon as it is
# printed finds the sockets there, however late the threads first run.
threading.Thread(target=ssdp, args=(group_socket(1900),), daemon=True).start()
threading.Thread(target=wsd, args=(group_socket(3702),), daemon=True).start()
print('listening', flush=True)
threading.Event().wait()
