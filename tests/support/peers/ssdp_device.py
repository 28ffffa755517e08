# A UPnP root device for the tests, from the SSDP and UPnP Device Architecture
# descriptions: it answers M-SEARCH on the group 239.255.255.250 joined on
# its address with one unicast reply per request, and serves its device
# description over HTTP on that address.
#
# Arguments: address, description (JSON), log file. Prints "listening" once
# both sockets are open. Each M-SEARCH and each description fetch is logged
# as one JSON line.
#
# The description (all keys optional):
#   friendlyName, manufacturer, modelNumber, serialNumber, presentationURL,
#   deviceType      what the description document says
#   httpPort        port of the description server (default: any free one)
#   ssdpPort        UDP port of the group (default 1900)
#   delayMs         wait before serving the description
#   hostile         how to misbehave:
#     locationHost  put this host into LOCATION instead of our own
#     bodyBytes     serve a description padded to this size
#     depth         nest the description this deep
#     notXml        serve text that is not XML
#     status        answer the search with this status instead of 200
#     locations     answer each search with this many distinct LOCATIONs
import http.server
import json
import socket
import socketserver
import sys
import threading
import time

host = sys.argv[1]
desc = json.load(open(sys.argv[2]))
log_path = sys.argv[3]
hostile = desc.get('hostile', {})
lock = threading.Lock()


def log(entry):
    with lock:
        with open(log_path, 'a') as f:
            f.write(json.dumps(entry) + '\n')


def esc(text):
    return text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


def description():
    if hostile.get('notXml'):
        return b'this is not a description'
    if 'depth' in hostile:
        n = int(hostile['depth'])
        return ('<?xml version="1.0"?><root>' + '<a>' * n + '</a>' * n + '</root>').encode()
    fields = ''.join('<%s>%s</%s>' % (k, esc(desc[k]), k)
                     for k in ('deviceType', 'friendlyName', 'manufacturer', 'modelNumber', 'serialNumber',
                               'presentationURL') if k in desc)
    body = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major>'
            '<minor>0</minor></specVersion><device>%s<UDN>uuid:%s</UDN></device></root>') % (fields, uuid)
    if 'bodyBytes' in hostile:
        body += '<!--' + 'x' * int(hostile['bodyBytes']) + '-->'
    return body.encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        log({'fetch': self.path, 'from': self.client_address[0]})
        if desc.get('delayMs'):
            time.sleep(desc['delayMs'] / 1000.0)
        body = description()
        self.send_response(200)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server((host, int(desc.get('httpPort', 0))), Handler)
http_port = server.server_address[1]
uuid = 'cam-%s-%d' % (host.replace('.', '-'), http_port)
threading.Thread(target=server.serve_forever, daemon=True).start()

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind(('', int(desc.get('ssdpPort', 1900))))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('239.255.255.250') +
                socket.inet_aton(host))
# Replies leave from our own address, also when it is not the interface's first.
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
out.bind((host, 0))
print('listening', flush=True)

while True:
    data, sender = sock.recvfrom(8192)
    if not data.startswith(b'M-SEARCH'):
        continue
    log({'search': sender[0]})
    location_host = hostile.get('locationHost', host)
    device_type = desc.get('deviceType', 'urn:schemas-upnp-org:device:Basic:1')
    for i in range(int(hostile.get('locations', 1))):
        path = '/desc.xml' if i == 0 else '/desc%d.xml' % i
        reply = ('HTTP/1.1 %s OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://%s:%d%s\r\n'
                 'SERVER: Linux/6 UPnP/1.0 test/1\r\nST: upnp:rootdevice\r\nUSN: uuid:%s::%s\r\n\r\n') % (
                     hostile.get('status', 200), location_host, http_port, path, uuid, device_type)
        out.sendto(reply.encode(), sender)
