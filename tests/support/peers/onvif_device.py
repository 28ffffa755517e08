# An ONVIF camera for the tests: the device, media, event, recording and
# replay services over SOAP 1.2 on 127.0.0.1, written from the public ONVIF
# and OASIS WS-Security descriptions.
#
# Arguments: port, device description (JSON), log file. Prints "listening"
# once it accepts connections.
#
# It checks what a camera checks: the operation is found by the QName of the
# body's element (namespace URI, not prefix), the action of the Content-Type
# must name it, and every operation but GetSystemDateAndTime needs a
# UsernameToken whose PasswordDigest it verifies itself; a reused nonce or a
# Created more than 5 minutes off its own clock gets a ter:NotAuthorized
# fault with HTTP 400. Each accepted request is logged as one JSON line.
#
# The description (all keys optional):
#   users          {"name": "password"}
#   clockOffset    seconds the camera's clock runs ahead of the host's
#   streamUri      what GetStreamUri answers (a profile's own "streamUri" wins;
#                  a profile's "snapshotUri" replaces the snapshot address, its
#                  "uriTimeout" the stream URI's PT0S/PT60S time-out)
#   interfaces     [{"mac", "ipv4": [manual...], "dhcp4": address, "ipv6": [manual...]}]
#                  what GetNetworkInterfaces answers (default: one eth0 on 127.0.0.1)
#   ptz            true: GetCapabilities also names a PTZ service
#   rtspTcp        false: the media capabilities refuse RTSP over TCP
#   replayUri      what GetReplayUri answers
#   profiles       [{"token", "name", "encoderToken", "sourceToken", "videoSource", "width",
#                   "height", "fps", "bitrate", "encoding"}]; videoSource (default "VideoSource_1")
#                  is the physical source a profile shows: two of them make a recorder;
#                  encoding (default "H264") is what its encoder configuration says
#                  ("H265" as cameras streaming it over this media service do)
#   encoderOptions what GetVideoEncoderConfigurationOptions offers: {"resolutions":
#                  [[w, h]...], "fpsRange": [min, max], "bitrateRange": [min, max],
#                  "extra": true (also MPEG4 and JPEG option sets, to be ignored),
#                  "encodings": ["H264"...] (which sets to describe at all)}
#   relayOutputs   [{"token", "mode": "Monostable"|"Bistable", "idleState":
#                  "open"|"closed", "delayTime": "PT1S"}]; every SetRelayOutputState
#                  is logged as {"relay": token, "state": ..., "mono": monotonic time}
#   lenientAction  true: also take the action "namespace/element" (the WSDL's
#                  action is always taken)
#   xaddrHost      "host:port" the capabilities name instead of our own address
#   ptz            {"nodes": [{"token", "name", "home": bool, "panTilt": [[xmin,
#                  xmax], [ymin, ymax]] | null, "zoom": [min, max] | null}]}: a PTZ
#                  service (named by GetCapabilities); a profile's "ptzNode"
#                  gives it a PTZ configuration of that node. The head's
#                  position is integrated from the velocity of the last
#                  ContinuousMove until a Stop or its Timeout; GET /control/ptz
#                  answers {"x", "y", "zoom", "moving"}. Moves are logged as
#                  {"ptz": operation, "mono": time, "timeout": s, "PanTilt"...}
#   ptzPort        the PTZ service listens on this port of its own (GetCapabilities
#                  and GetServices name it there); PTZ operations on the device's
#                  port and others on this one answer ter:ActionNotSupported
#                  (logged {"wrongPort": operation, "port"}).
#                  Every logged operation then names the "port" it came to.
#   recordings     [{"token", "job", "profile", "replayUri", "jobs": [{"token",
#                  "profile", "receiver": true}], "noJob": true}]: a recording's
#                  own replay URI wins over replayUri; "jobs" lists several jobs
#                  recording into it (a receiver source instead of a profile
#                  with "receiver"); "noJob" lists none. "jobsFault": true
#                  makes GetRecordingJobs answer a fault.
#   events         [{"topic", "source": {name: value}, "data": {name: value}, "utcTime"}]
#                  queued in every new pull point (and described as string items)
#   builtinTopics  true: GetEventProperties describes the usual motion and
#                  sound topics (cell motion, motion alarm, audio ...)
#   eventTopics    [{"topic", "source": {name: type}, "data": {name: type},
#                   "key": {name: type}, "isProperty": bool}]: further topics
#   notifications  [{"topic", "source", "data", "key": {name: value},
#                   "operation": "Initialized"|"Changed"|null (none), "afterMs": delay after
#                   the subscription, "repeatMs": period of a camera that
#                   repeats it by itself}]: scripted per pull point; POST
#                  /control/notify with such a list adds them to every live pull
#                  point, /control/restart forgets every subscription, and
#                  /control/clock {"clockOffset": s} moves the camera's clock.
#                  PullMessages waits up to its Timeout for a due message.
#                  Logged: {"subscribed": n, "filter"}, {"unsubscribed": n},
#                  {"delivered": topic, "mono"}.
#   tls            {"cert": path, "key": path}: serve HTTPS
#   bindHost       address to serve on (default 127.0.0.1)
#   wsDiscovery    answer WS-Discovery Probes on UDP 3702 of the group
#                  239.255.255.250 joined on bindHost: {"scopes": [...],
#                  "xaddrs": [...] ("{host}" and "{port}" are filled in; default
#                  the own device service), "relatesTo": "probe" (default) or a
#                  fixed text, "port": UDP port (default 3702)}
#   mode           how to answer, also set at run time by POST /control:
#     style        "std" (tds/trt/tt prefixes), "alt" (other prefixes) or
#                  "bare" (default namespaces only)
#     delayMs      wait before answering
#     trickle      send the answer in pieces of this many bytes, 20 ms apart
#     truncate     announce the whole length, send half, close
#     malformed    answer broken XML
#     doctype      put a DOCTYPE before the answer
#     hugeBytes    pad the answer with comments to this size
#     depth        nest the body this deep
#     empty        answer 200 with an empty body
#     fault        {"status": 200|400|500, "subcode": "ter:InvalidArgVal", "reason": "..."}
#     status       answer this HTTP status with no SOAP body
#     httpBasic    demand HTTP Basic credentials (user:password) first
#     redirect     {"status": 307, "location": url}: every SOAP request is
#                  answered with the status and the Location (a moved
#                  camera), logged {"redirected": path}
#     refuseUnsigned  GetSystemDateAndTime without a UsernameToken is refused
#     faultOps     [operation...]: these operations answer a SOAP fault
#     stallOps     [operation...]: these operations never answer
#     stallOnce    [operation...]: the first request of each never gets an
#                  answer (nor acts); later ones are served
#     delayOps     {operation: ms}: these operations answer late
#     garbageOps   [operation...]: these operations answer 200 with a body
#                  that is no XML at all
#     refuseFilter CreatePullPointSubscription with a Filter answers 400
#   search         the search service, also replaced at run time by POST
#                  /control/search (the test moves the timeline):
#     recordings   {token: {"events": [[time, isRecording], ...],
#                   "tracks": [{"token", "type", "from", "to"}]}}
#     maxResults   most results a job returns (default 100), as devices cap them
#     polls        GetEventSearchResults answers a job needs to be Completed
#                  (default 2; results come spread over them, Searching before)
#     keepAlive    seconds a job lives after its last use (default: the
#                  request's KeepAliveTime); then its token is InvalidToken
import base64
import datetime
import hashlib
import http.server
import json
import re
import socket
import socketserver
import ssl
import sys
import threading
import time

from lxml import etree

SOAP = 'http://www.w3.org/2003/05/soap-envelope'
WSSE = 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd'
WSU = 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd'
NS = {
    'tt': 'http://www.onvif.org/ver10/schema',
    'tds': 'http://www.onvif.org/ver10/device/wsdl',
    'trt': 'http://www.onvif.org/ver10/media/wsdl',
    'tev': 'http://www.onvif.org/ver10/events/wsdl',
    'wsa': 'http://www.w3.org/2005/08/addressing',
    'wsnt': 'http://docs.oasis-open.org/wsn/b-2',
    'tns1': 'http://www.onvif.org/ver10/topics',
    'trc': 'http://www.onvif.org/ver10/recording/wsdl',
    'trp': 'http://www.onvif.org/ver10/replay/wsdl',
    'ter': 'http://www.onvif.org/ver10/error',
    'tse': 'http://www.onvif.org/ver10/search/wsdl',
    'tptz': 'http://www.onvif.org/ver20/ptz/wsdl',
}
WSNT_WSDL = 'http://docs.oasis-open.org/wsn/bw-2'
ALT_PREFIX = {'tt': 'sch', 'tds': 'dev', 'trt': 'med', 'tev': 'ev', 'wsa': 'a', 'wsnt': 'bn',
              'tns1': 'tns1', 'trc': 'rec', 'trp': 'rp', 'ter': 'err', 'tse': 'srch', 'tptz': 'ptz'}

port = int(sys.argv[1])
desc = json.load(open(sys.argv[2]))
log_path = sys.argv[3]
lock = threading.Lock()
seen_nonces = set()
mode = dict(desc.get('mode', {}))
subscriptions = {}
subscription_serial = [0]
search = dict(desc.get('search', {}))
search_jobs = {}
search_serial = [0]
stalled_once = set()


def log(entry):
    with lock:
        with open(log_path, 'a') as f:
            f.write(json.dumps(entry) + '\n')


def device_now():
    return time.time() + desc.get('clockOffset', 0)


def iso(t):
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')


class Fault(Exception):
    def __init__(self, status, code, subcode, reason):
        super().__init__(reason)
        self.status, self.code, self.subcode, self.reason = status, code, subcode, reason


# Answers are built as ('ns:local', attrs, children-or-text) trees and
# written in the prefix style asked for.
def E(name, *content, **attrs):
    children = [c for c in content if isinstance(c, tuple)]
    text = ''.join(c for c in content if isinstance(c, str))
    return (name, {k.rstrip('_'): v for k, v in attrs.items()}, children, text)


def prefix_of(style, key):
    return ALT_PREFIX.get(key, key) if style == 'alt' else key


def build(node, parent, style, extra_ns=None):
    name, attrs, children, text = node
    key, local = name.split(':')
    uri = SOAP if key == 's' else NS[key]
    nsmap = None
    if style == 'bare':
        nsmap = {None: uri}
    if extra_ns:
        nsmap = dict(nsmap or {})
        nsmap.update(extra_ns)
    tag = '{%s}%s' % (uri, local)
    el = etree.SubElement(parent, tag, nsmap=nsmap) if parent is not None else etree.Element(tag, nsmap=nsmap)
    for k, v in attrs.items():
        el.set(k, str(v))
    if text:
        el.text = text
    for c in children:
        if c[0] == 'tt:Topic' or c[0] == 'wsnt:Topic':
            # Topic texts carry the tns1 prefix, declared where they stand.
            build(c, el, style, {'tns1': NS['tns1']})
        else:
            build(c, el, style)
    return el


def envelope(body_nodes, style, header_nodes=()):
    if style == 'bare':
        nsmap = {None: SOAP}
    else:
        env = 'SOAP-ENV' if style == 'alt' else 'env'
        nsmap = {env: SOAP}
        for key, uri in NS.items():
            nsmap[prefix_of(style, key)] = uri
    root = etree.Element('{%s}Envelope' % SOAP, nsmap=nsmap)
    if header_nodes:
        header = etree.SubElement(root, '{%s}Header' % SOAP)
        for n in header_nodes:
            build(n, header, style)
    body = etree.SubElement(root, '{%s}Body' % SOAP)
    for n in body_nodes:
        build(n, body, style)
    return root


def fault_nodes(code, subcode, reason):
    sub = E('s:Subcode', E('s:Value', subcode)) if subcode else None
    code_children = [E('s:Value', code)] + ([sub] if sub else [])
    return [E('s:Fault', E('s:Code', *code_children),
              E('s:Reason', E('s:Text', reason, **{'{http://www.w3.org/XML/1998/namespace}lang': 'en'})))]


def fix_fault_prefixes(root, style):
    # Fault codes are QNames in text: write them with the prefixes in scope.
    env = {'bare': None, 'alt': 'SOAP-ENV'}.get(style, 'env')
    for el in root.iter('{%s}Value' % SOAP):
        value = el.text or ''
        if value.startswith('env:'):
            if env is None:
                el.text = value[4:]
            else:
                el.text = env + ':' + value[4:]
        elif value.startswith('ter:'):
            if style == 'bare':
                sub = etree.SubElement(el.getparent(), '{%s}Value' % SOAP, nsmap={'ter': NS['ter']})
                sub.text = value
                el.getparent().remove(el)
            else:
                el.text = prefix_of(style, 'ter') + ':' + value[4:]


# ---- security ------------------------------------------------------------

def check_security(root):
    token = root.find('.//{%s}UsernameToken' % WSSE)
    if token is None:
        raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: no UsernameToken')
    user = token.findtext('{%s}Username' % WSSE) or ''
    digest = token.findtext('{%s}Password' % WSSE) or ''
    nonce = token.findtext('{%s}Nonce' % WSSE) or ''
    created = token.findtext('{%s}Created' % WSU) or ''
    users = desc.get('users', {})
    if user not in users:
        raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: unknown user')
    try:
        raw_nonce = base64.b64decode(nonce, validate=True)
        # xsd:dateTime in UTC, with or without fractional seconds (clients
        # such as the npm "onvif" package send milliseconds).
        whole = re.match(r'^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d{1,9})?Z$', created)
        when = datetime.datetime.strptime(whole.group(1), '%Y-%m-%dT%H:%M:%S').replace(
            tzinfo=datetime.timezone.utc).timestamp() + float(whole.group(2) or 0)
    except Exception:
        raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: bad token')
    expected = base64.b64encode(hashlib.sha1(raw_nonce + created.encode() + users[user].encode()).digest()).decode()
    if expected != digest:
        raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: wrong digest')
    if abs(when - device_now()) > 300:
        raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: Created out of range')
    with lock:
        if nonce in seen_nonces:
            raise Fault(400, 'env:Sender', 'ter:NotAuthorized', 'Sender not authorized: nonce reused')
        seen_nonces.add(nonce)
    return user, nonce


# ---- operations ----------------------------------------------------------

def date_time(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    return (E('tt:Time', E('tt:Hour', str(d.hour)), E('tt:Minute', str(d.minute)), E('tt:Second', str(d.second))),
            E('tt:Date', E('tt:Year', str(d.year)), E('tt:Month', str(d.month)), E('tt:Day', str(d.day))))


def base_url(handler):
    # Its own address, as a camera names its services and snapshots.
    scheme = 'https' if 'tls' in desc else 'http'
    return '%s://%s:%d' % (scheme, desc.get('bindHost', '127.0.0.1'), port)


def op_get_system_date_and_time(req):
    now = device_now()
    return [E('tds:GetSystemDateAndTimeResponse', E('tds:SystemDateAndTime',
              E('tt:DateTimeType', 'NTP'), E('tt:DaylightSavings', 'false'),
              E('tt:TimeZone', E('tt:TZ', 'UTC0')),
              E('tt:UTCDateTime', *date_time(now)), E('tt:LocalDateTime', *date_time(now))))]


def op_get_device_information(req):
    info = desc.get('information', {})
    return [E('tds:GetDeviceInformationResponse',
              E('tds:Manufacturer', info.get('manufacturer', 'Kvtest')),
              E('tds:Model', info.get('model', 'Simulated camera')),
              E('tds:FirmwareVersion', info.get('firmware', '1.0')),
              E('tds:SerialNumber', info.get('serial', 'SN0001')),
              E('tds:HardwareId', info.get('hardware', 'HW1')))]


def ptz_url(url):
    # Where the PTZ service is: on the device's port unless it has one of its own.
    if desc.get('ptzPort'):
        url = url.rsplit(':', 1)[0] + ':%d' % desc['ptzPort']
    return url + '/onvif/ptz_service'


def op_get_capabilities(req):
    url = base_url(req)
    if desc.get('xaddrHost'):
        url = url.split('://')[0] + '://' + desc['xaddrHost']
    return [E('tds:GetCapabilitiesResponse', E('tds:Capabilities',
              E('tt:Device', E('tt:XAddr', url + '/onvif/device_service')),
              E('tt:Events', E('tt:XAddr', url + '/onvif/event_service'),
                E('tt:WSPullPointSupport', 'true')),
              E('tt:Media', E('tt:XAddr', url + '/onvif/media_service'),
                E('tt:StreamingCapabilities', E('tt:RTP_RTSP_TCP', 'true'))),
              E('tt:Extension',
                E('tt:Recording', E('tt:XAddr', url + '/onvif/recording_service')),
                *([E('tt:Search', E('tt:XAddr', url + '/onvif/search_service'))] if 'search' in desc else []),
                E('tt:Replay', E('tt:XAddr', url + '/onvif/replay_service'))),
              *([E('tt:PTZ', E('tt:XAddr', ptz_url(url)))] if desc.get('ptz') else [])))]


def op_get_network_interfaces(req):
    if 'interfaces' in desc:
        out = []
        for n, i in enumerate(desc['interfaces']):
            ip4 = [E('tt:Manual', E('tt:Address', a), E('tt:PrefixLength', '24')) for a in i.get('ipv4', [])]
            if i.get('dhcp4'):
                ip4.append(E('tt:FromDHCP', E('tt:Address', i['dhcp4']), E('tt:PrefixLength', '24')))
            ip4.append(E('tt:DHCP', 'true' if i.get('dhcp4') else 'false'))
            ip6 = [E('tt:Manual', E('tt:Address', a), E('tt:PrefixLength', '64')) for a in i.get('ipv6', [])]
            ip6.append(E('tt:DHCP', 'Off'))
            out.append(E('tds:NetworkInterfaces', E('tt:Enabled', 'true'),
                         E('tt:Info', E('tt:Name', 'eth%d' % n), E('tt:HwAddress', i.get('mac', '')),
                           E('tt:MTU', '1500')),
                         E('tt:IPv4', E('tt:Enabled', 'true'), E('tt:Config', *ip4)),
                         E('tt:IPv6', E('tt:Enabled', 'true'), E('tt:Config', *ip6)),
                         token='eth%d' % n))
        return [E('tds:GetNetworkInterfacesResponse', *out)]
    return [E('tds:GetNetworkInterfacesResponse', E('tds:NetworkInterfaces',
              E('tt:Enabled', 'true'),
              E('tt:Info', E('tt:Name', 'eth0'), E('tt:HwAddress', '00:11:22:33:44:55'), E('tt:MTU', '1500')),
              E('tt:IPv4', E('tt:Enabled', 'true'), E('tt:Config',
                E('tt:Manual', E('tt:Address', '127.0.0.1'), E('tt:PrefixLength', '8')),
                E('tt:DHCP', 'false'))),
              token='eth0'))]


def op_get_services(req):
    services = [E('tds:Service', E('tds:Namespace', NS['tds']),
                  E('tds:XAddr', base_url(req) + '/onvif/device_service'))]
    if desc.get('ptz'):
        services.append(E('tds:Service', E('tds:Namespace', NS['tptz']), E('tds:XAddr', ptz_url(base_url(req)))))
    return [E('tds:GetServicesResponse', *services)]


def profiles():
    return desc.get('profiles', [{'token': 'Profile_1', 'name': 'main', 'encoderToken': 'VE_1',
                                  'sourceToken': 'VSC_1', 'width': 320, 'height': 240}])


def encoder_configuration(p, tag='trt:Configuration'):
    stored = mode_store.get(p.get('encoderToken', 'VE_1'), {})
    width = stored.get('width', p.get('width', 320))
    height = stored.get('height', p.get('height', 240))
    fps = stored.get('fps', p.get('fps', 25))
    bitrate = stored.get('bitrate', p.get('bitrate', 500))
    encoding = p.get('encoding', 'H264')
    return E(tag, E('tt:Name', p.get('name', 'main') + '_enc'), E('tt:UseCount', '1'), E('tt:Encoding', encoding),
             E('tt:Resolution', E('tt:Width', str(width)), E('tt:Height', str(height))),
             E('tt:Quality', '5'),
             E('tt:RateControl', E('tt:FrameRateLimit', str(fps)), E('tt:EncodingInterval', '1'),
               E('tt:BitrateLimit', str(bitrate))),
             *([E('tt:H264', E('tt:GovLength', '25'), E('tt:H264Profile', 'Main'))] if encoding == 'H264' else []),
             E('tt:Multicast', E('tt:Address', E('tt:Type', 'IPv4'), E('tt:IPv4Address', '0.0.0.0')),
               E('tt:Port', '0'), E('tt:TTL', '1'), E('tt:AutoStart', 'false')),
             E('tt:SessionTimeout', 'PT60S'), token=p.get('encoderToken', 'VE_1'))


mode_store = {}


def op_get_profiles(req):
    out = []
    for p in profiles():
        source = E('tt:VideoSourceConfiguration', E('tt:Name', 'source'), E('tt:UseCount', '1'),
                   E('tt:SourceToken', p.get('videoSource', 'VideoSource_1')),
                   E('tt:Bounds', x='0', y='0', width=str(p.get('width', 320)), height=str(p.get('height', 240))),
                   token=p.get('sourceToken', 'VSC_1'))
        parts = [E('tt:Name', p.get('name', 'main')), source, encoder_configuration(p, 'tt:VideoEncoderConfiguration')]
        if p.get('ptzNode'):
            parts.append(E('tt:PTZConfiguration', E('tt:Name', 'ptz'), E('tt:UseCount', '1'),
                           E('tt:NodeToken', p['ptzNode']), token='PTZ_' + p['ptzNode']))
        out.append(E('trt:Profiles', *parts, token=p['token'], fixed='true'))
    for _ in range(mode.get('extraProfiles', 0)):
        out.append(out[0])
    return [E('trt:GetProfilesResponse', *out)]


def find_profile(token):
    for p in profiles():
        if p['token'] == token:
            return p
    raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such profile')


def op_get_stream_uri(req):
    p = find_profile(req.findtext('.//{%s}ProfileToken' % NS['trt']))
    protocol = req.findtext('.//{%s}Protocol' % NS['tt'])
    if protocol != 'RTSP':
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'Only RTSP is offered')
    return [E('trt:GetStreamUriResponse', E('trt:MediaUri', E('tt:Uri', p.get('streamUri', desc.get('streamUri', ''))),
              E('tt:InvalidAfterConnect', 'false'), E('tt:InvalidAfterReboot', 'false'),
              E('tt:Timeout', p.get('uriTimeout', 'PT60S'))))]


def op_get_snapshot_uri(req):
    p = find_profile(req.findtext('.//{%s}ProfileToken' % NS['trt']))
    uri = p.get('snapshotUri', base_url(req) + '/snapshot.jpg')
    return [E('trt:GetSnapshotUriResponse', E('trt:MediaUri', E('tt:Uri', uri),
              E('tt:InvalidAfterConnect', 'false'), E('tt:InvalidAfterReboot', 'false'), E('tt:Timeout', 'PT0S')))]


def op_get_video_source_configurations(req):
    return [E('trt:GetVideoSourceConfigurationsResponse', *[
        E('trt:Configurations', E('tt:Name', 'source'), E('tt:UseCount', '1'), E('tt:SourceToken', 'VideoSource_1'),
          E('tt:Bounds', x='0', y='0', width=str(p.get('width', 320)), height=str(p.get('height', 240))),
          token=p.get('sourceToken', 'VSC_1')) for p in profiles()])]


def op_get_video_sources(req):
    sources = {}
    for p in profiles():
        sources.setdefault(p.get('videoSource', 'VideoSource_1'), p)
    return [E('trt:GetVideoSourcesResponse', *[
        E('trt:VideoSources', E('tt:Framerate', str(p.get('fps', 25))),
          E('tt:Resolution', E('tt:Width', str(p.get('width', 320))), E('tt:Height', str(p.get('height', 240)))),
          token=token) for token, p in sources.items()])]


def op_media_capabilities(req):
    return [E('trt:GetServiceCapabilitiesResponse', E('trt:Capabilities',
              E('trt:ProfileCapabilities', MaximumNumberOfProfiles='4'),
              E('trt:StreamingCapabilities', RTPMulticast='false', RTP_TCP='true',
                RTP_RTSP_TCP='true' if desc.get('rtspTcp', True) else 'false')))]


def op_get_video_encoder_configuration(req):
    token = req.findtext('.//{%s}ConfigurationToken' % NS['trt'])
    for p in profiles():
        if p.get('encoderToken', 'VE_1') == token:
            return [E('trt:GetVideoEncoderConfigurationResponse', encoder_configuration(p))]
    raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such configuration')


def op_get_video_encoder_configuration_options(req):
    o = desc.get('encoderOptions', {})
    resolutions = o.get('resolutions', [[640, 480], [320, 240]])
    fps = o.get('fpsRange', [1, 30])
    bitrate = o.get('bitrateRange', [64, 8000])
    encodings = o.get('encodings', ['H264', 'MPEG4', 'JPEG'] if o.get('extra') else ['H264'])

    def rng(tag, pair):
        return E(tag, E('tt:Min', str(pair[0])), E('tt:Max', str(pair[1])))

    def codec(name):
        children = [E('tt:ResolutionsAvailable', E('tt:Width', str(w)), E('tt:Height', str(h))) for w, h in resolutions]
        if name != 'JPEG':
            children.append(rng('tt:GovLengthRange', [1, 250]))
        children += [rng('tt:FrameRateRange', fps), rng('tt:EncodingIntervalRange', [1, 1])]
        if name == 'H264':
            children += [E('tt:H264ProfilesSupported', 'Baseline'), E('tt:H264ProfilesSupported', 'Main')]
        elif name == 'MPEG4':
            children.append(E('tt:Mpeg4ProfilesSupported', 'SP'))
        return E('tt:' + {'MPEG4': 'MPEG4'}.get(name, name), *children)

    ext = [E('tt:' + name, rng('tt:BitrateRange', bitrate)) for name in encodings]
    return [E('trt:GetVideoEncoderConfigurationOptionsResponse', E('trt:Options',
              E('tt:QualityRange', E('tt:Min', '1'), E('tt:Max', '10')),
              *[codec(name) for name in encodings], E('tt:Extension', *ext)))]


def op_set_video_encoder_configuration(req):
    conf = req.find('.//{%s}Configuration' % NS['trt'])
    token = conf.get('token')
    width = conf.findtext('.//{%s}Width' % NS['tt'])
    height = conf.findtext('.//{%s}Height' % NS['tt'])
    timeout = conf.findtext('{%s}SessionTimeout' % NS['tt'])
    if not re.match(r'^P(\d+D)?(T(\d+H)?(\d+M)?(\d+(\.\d+)?S)?)?$', timeout or ''):
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'SessionTimeout is no xs:duration')
    if not any(p.get('encoderToken', 'VE_1') == token for p in profiles()):
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such configuration')
    fps = conf.findtext('.//{%s}FrameRateLimit' % NS['tt'])
    bitrate = conf.findtext('.//{%s}BitrateLimit' % NS['tt'])
    entry = {'width': int(width), 'height': int(height), 'fps': int(fps), 'bitrate': int(bitrate)}
    if min(entry.values()) <= 0:
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'Configuration out of range')
    mode_store[token] = entry
    log({'set': token, **entry})
    return [E('trt:SetVideoEncoderConfigurationResponse')]


def op_get_relay_outputs(req):
    out = []
    for r in desc.get('relayOutputs', []):
        out.append(E('tds:RelayOutputs', E('tt:Properties', E('tt:Mode', r.get('mode', 'Bistable')),
                                          E('tt:DelayTime', r.get('delayTime', 'PT1S')),
                                          E('tt:IdleState', r.get('idleState', 'closed'))), token=r['token']))
    return [E('tds:GetRelayOutputsResponse', *out)]


def op_set_relay_output_state(req):
    token = req.findtext('{%s}RelayOutputToken' % NS['tds'])
    state = req.findtext('{%s}LogicalState' % NS['tds'])
    if token not in [r['token'] for r in desc.get('relayOutputs', [])]:
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such relay output')
    if state not in ('active', 'inactive'):
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'LogicalState is no tt:RelayLogicalState')
    log({'relay': token, 'state': state, 'mono': time.monotonic()})
    return [E('tds:SetRelayOutputStateResponse')]


# ---- PTZ -----------------------------------------------------------------

# The head's position, integrated from the velocity in force: a
# ContinuousMove sets it until a Stop, or until its Timeout runs out.
ptz_state = {'x': 0.0, 'y': 0.0, 'zoom': 0.0, 'v': (0.0, 0.0, 0.0), 'since': 0.0, 'until': None}
ptz_lock = threading.Lock()


def ptz_settle(now):
    # Moves the position to now (called under ptz_lock).
    st = ptz_state
    end = now if st['until'] is None else min(now, st['until'])
    dt = max(0.0, end - st['since'])
    vx, vy, vz = st['v']
    st['x'] += vx * dt
    st['y'] += vy * dt
    st['zoom'] += vz * dt
    st['since'] = now
    if st['until'] is not None and now >= st['until']:
        st['v'] = (0.0, 0.0, 0.0)
        st['until'] = None


def ptz_position():
    with ptz_lock:
        ptz_settle(time.monotonic())
        st = ptz_state
        return {'x': st['x'], 'y': st['y'], 'zoom': st['zoom'], 'moving': st['v'] != (0.0, 0.0, 0.0)}


def ptz_range_nodes(tag, pair):
    return E('tt:' + tag, E('tt:Min', str(pair[0])), E('tt:Max', str(pair[1])))


def ptz_space(name, ranges):
    parts = [E('tt:URI', 'http://www.onvif.org/ver10/tptz/%s/GenericSpace' % name), ptz_range_nodes('XRange', ranges[0])]
    if len(ranges) > 1:
        parts.append(ptz_range_nodes('YRange', ranges[1]))
    return E('tt:' + name, *parts)


def ptz_node(n):
    # "panTilt": [[xmin, xmax], [ymin, ymax]] and "zoom": [min, max] (null:
    # the node has no such space; default -1..1).
    spaces = []
    pan_tilt = n.get('panTilt', [[-1, 1], [-1, 1]])
    if pan_tilt is not None:
        spaces.append(ptz_space('ContinuousPanTiltVelocitySpace', pan_tilt))
    zoom = n.get('zoom', [-1, 1])
    if zoom is not None:
        spaces.append(ptz_space('ContinuousZoomVelocitySpace', [zoom]))
    return E('tptz:PTZNode',
             E('tt:Name', n.get('name', n['token'])),
             E('tt:SupportedPTZSpaces', *spaces),
             E('tt:MaximumNumberOfPresets', '8'),
             E('tt:HomeSupported', 'true' if n.get('home', True) else 'false'),
             token=n['token'], FixedHomePosition='false')


def ptz_nodes():
    return desc.get('ptz', {}).get('nodes', []) if isinstance(desc.get('ptz'), dict) else []


def op_ptz_get_node(req):
    token = req.findtext('{%s}NodeToken' % NS['tptz'])
    for n in ptz_nodes():
        if n['token'] == token:
            return [E('tptz:GetNodeResponse', ptz_node(n))]
    raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such PTZ node')


def op_ptz_get_nodes(req):
    return [E('tptz:GetNodesResponse', *[ptz_node(n) for n in ptz_nodes()])]


def op_ptz_capabilities(req):
    return [E('tptz:GetServiceCapabilitiesResponse', E('tptz:Capabilities', MoveStatus='true', StatusPosition='true'))]


def op_ptz_get_status(req):
    p = ptz_position()
    state = 'MOVING' if p['moving'] else 'IDLE'
    return [E('tptz:GetStatusResponse', E('tptz:PTZStatus',
              E('tt:Position', E('tt:PanTilt', x=str(p['x']), y=str(p['y'])), E('tt:Zoom', x=str(p['zoom']))),
              E('tt:MoveStatus', E('tt:PanTilt', state), E('tt:Zoom', state)),
              E('tt:UtcTime', iso(device_now()))))]


def op_ptz_continuous_move(req):
    find_profile(req.findtext('{%s}ProfileToken' % NS['tptz']))
    velocity = req.find('{%s}Velocity' % NS['tptz'])
    if velocity is None:
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No Velocity')
    timeout = req.findtext('{%s}Timeout' % NS['tptz'])
    entry = {'ptz': 'ContinuousMove', 'profile': req.findtext('{%s}ProfileToken' % NS['tptz']),
             'timeout': parse_seconds(timeout) if timeout else None, 'mono': time.monotonic()}
    vx = vy = vz = 0.0
    for part in velocity:
        name = etree.QName(part).localname
        values = {k: float(v) for k, v in part.attrib.items() if k in ('x', 'y')}
        entry[name] = values
        if name == 'PanTilt':
            vx, vy = values.get('x', 0.0), values.get('y', 0.0)
        elif name == 'Zoom':
            vz = values.get('x', 0.0)
    with ptz_lock:
        now = time.monotonic()
        ptz_settle(now)
        ptz_state['v'] = (vx, vy, vz)
        ptz_state['until'] = now + entry['timeout'] if timeout else None
    log(entry)
    return [E('tptz:ContinuousMoveResponse')]


def op_ptz_stop(req):
    with ptz_lock:
        ptz_settle(time.monotonic())
        ptz_state['v'] = (0.0, 0.0, 0.0)
        ptz_state['until'] = None
    log({'ptz': 'Stop', 'panTilt': req.findtext('{%s}PanTilt' % NS['tptz']),
         'zoom': req.findtext('{%s}Zoom' % NS['tptz']), 'mono': time.monotonic()})
    return [E('tptz:StopResponse')]


def op_ptz_goto_home(req):
    find_profile(req.findtext('{%s}ProfileToken' % NS['tptz']))
    with ptz_lock:
        ptz_settle(time.monotonic())
        ptz_state.update(x=0.0, y=0.0, zoom=0.0, v=(0.0, 0.0, 0.0), until=None)
    log({'ptz': 'GotoHomePosition', 'profile': req.findtext('{%s}ProfileToken' % NS['tptz']),
         'mono': time.monotonic()})
    return [E('tptz:GotoHomePositionResponse')]


# ---- events --------------------------------------------------------------

def topic_tree(events):
    # {"tns1:RuleEngine/CellMotionDetector/Motion": declaration} -> nested topic set
    root = {}
    for ev in events:
        node = root
        for part in ev['topic'].split('/'):
            node = node.setdefault(part, {})
        node['__event__'] = ev
    return root


BUILTIN_TOPICS = [
    {'topic': 'tns1:VideoSource/MotionAlarm', 'source': {'Source': 'tt:ReferenceToken'},
     'data': {'State': 'xs:boolean'}},
    {'topic': 'tns1:VideoAnalytics/MotionDetection', 'source': {}, 'data': {'motion': 'xs:boolean'}},
    {'topic': 'tns1:RuleEngine/CellMotionDetector/Motion',
     'source': {'VideoSourceConfigurationToken': 'tt:ReferenceToken',
                'VideoAnalyticsConfigurationToken': 'tt:ReferenceToken', 'Rule': 'xs:string'},
     'data': {'IsMotion': 'xs:boolean'}},
    {'topic': 'tns1:RuleEngine/MotionRegionDetector/Motion', 'source': {'VideoSource': 'tt:ReferenceToken'},
     'data': {'State': 'xs:boolean'}},
    {'topic': 'tns1:AudioAnalytics/Audio/DetectedSound',
     'source': {'AudioSourceConfigurationToken': 'tt:ReferenceToken'}, 'data': {'isSoundDetected': 'xs:boolean'}},
]
subscription_cv = threading.Condition(lock)


def declared_topics():
    # What GetEventProperties describes: the built-in topics when asked for,
    # the declared ones, and the topics of the initial events (as strings).
    out = list(BUILTIN_TOPICS) if desc.get('builtinTopics') else []
    out += desc.get('eventTopics', [])
    for ev in desc.get('events', []):
        out.append({'topic': ev['topic'], 'source': {k: 'xs:string' for k in ev.get('source', {})},
                    'data': {k: 'xs:string' for k in ev.get('data', {})}})
    return out


def schedule(sub, notes, now):
    for n in notes:
        sub['pending'].append((now + n.get('afterMs', 0) / 1000.0, n))


def op_create_pull_point(req):
    has_filter = req.find('.//{%s}Filter' % NS['tev']) is not None
    if has_filter and mode.get('refuseFilter'):
        log({'refusedFilter': True})
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'Filter not supported')
    now = time.monotonic()
    with lock:
        subscription_serial[0] += 1
        number = subscription_serial[0]
        sub = {'queue': list(desc.get('events', [])), 'until': device_now() + 60, 'pending': []}
        schedule(sub, desc.get('notifications', []), now)
        subscriptions[number] = sub
    log({'subscribed': number, 'filter': has_filter})
    address = base_url(req) + '/onvif/subscription/%d' % number
    return [E('tev:CreatePullPointSubscriptionResponse',
              E('tev:SubscriptionReference', E('wsa:Address', address)),
              E('wsnt:CurrentTime', iso(device_now())),
              E('wsnt:TerminationTime', iso(subscriptions[number]['until'])))]


def subscription_of(path):
    m = re.match(r'^/onvif/subscription/(\d+)$', path)
    if not m or int(m.group(1)) not in subscriptions:
        raise Fault(400, 'env:Receiver', 'ter:InvalidArgVal', 'No such subscription')
    return subscriptions[int(m.group(1))]


def due_messages(sub, limit):
    # Moves due scripted notifications into the queue (a repeating one comes
    # back after its period), then takes up to limit. Called under the lock.
    now = time.monotonic()
    keep = []
    for when, n in sub['pending']:
        if when <= now:
            sub['queue'].append(n)
            if n.get('repeatMs'):
                keep.append((when + n['repeatMs'] / 1000.0, n))
        else:
            keep.append((when, n))
    sub['pending'] = keep
    taken, sub['queue'] = sub['queue'][:limit], sub['queue'][limit:]
    return taken


def op_pull_messages(req, path):
    sub = subscription_of(path)
    limit = int(req.findtext('.//{%s}MessageLimit' % NS['tev']) or '100')
    wait = min(parse_seconds(req.findtext('.//{%s}Timeout' % NS['tev'])), 10)
    deadline = time.monotonic() + wait
    with lock:
        while True:
            taken = due_messages(sub, limit)
            left = deadline - time.monotonic()
            if taken or left <= 0:
                break
            nearest = min([w for w, _ in sub['pending']] or [deadline])
            subscription_cv.wait(max(0.005, min(left, nearest - time.monotonic())))
    messages = []
    for ev in taken:
        simple = lambda section: [E('tt:SimpleItem', Name=k, Value=v) for k, v in ev.get(section, {}).items()]
        parts = [E('tt:Source', *simple('source'))]
        if ev.get('key'):
            parts.append(E('tt:Key', *simple('key')))
        parts.append(E('tt:Data', *simple('data')))
        attrs = {'UtcTime': ev.get('utcTime', iso(device_now()))}
        if ev.get('operation', 'Changed') is not None:
            attrs['PropertyOperation'] = ev.get('operation', 'Changed')
        message = E('tt:Message', *parts, **attrs)
        if ev.get('noUtcTime'):
            message[1].pop('UtcTime')
        messages.append(E('wsnt:NotificationMessage',
                          E('wsnt:Topic', ev['topic'], Dialect='http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'),
                          E('wsnt:Message', message)))
        log({'delivered': ev['topic'], 'data': ev.get('data', {}), 'mono': time.monotonic(), 'wall': time.time()})
    return [E('tev:PullMessagesResponse', E('tev:CurrentTime', iso(device_now())),
              E('tev:TerminationTime', iso(sub['until'])), *messages)]


def op_renew(req, path):
    sub = subscription_of(path)
    sub['until'] = device_now() + 60
    return [E('wsnt:RenewResponse', E('wsnt:TerminationTime', iso(sub['until'])),
              E('wsnt:CurrentTime', iso(device_now())))]


def op_unsubscribe(req, path):
    m = re.match(r'^/onvif/subscription/(\d+)$', path)
    subscription_of(path)
    with lock:
        subscriptions.pop(int(m.group(1)), None)
    log({'unsubscribed': int(m.group(1))})
    return [E('wsnt:UnsubscribeResponse')]


def notify_all(notes):
    now = time.monotonic()
    with lock:
        for sub in subscriptions.values():
            schedule(sub, notes, now)
        subscription_cv.notify_all()


# ---- recording and replay ------------------------------------------------

def op_get_recordings(req):
    return [E('trc:GetRecordingsResponse', *[
        E('trc:RecordingItem', E('tt:RecordingToken', r['token']),
          E('tt:Configuration', E('tt:Source', E('tt:Name', r['token']))))
        for r in desc.get('recordings', [])])]


def recording_jobs():
    """(job token, recording token, source token, source type) of every job."""
    out = []
    for r in desc.get('recordings', []):
        if r.get('noJob'):
            continue
        jobs = r.get('jobs') or [{'token': r.get('job', r['token'] + '_job'), 'profile': r.get('profile', 'Profile_1')}]
        for j in jobs:
            out.append((j['token'], r['token'], j.get('profile', 'Profile_1'),
                        'Receiver' if j.get('receiver') else 'Profile'))
    return out


def op_get_recording_jobs(req):
    if desc.get('jobsFault'):
        raise Fault(500, 'env:Receiver', 'ter:Action', 'Recording jobs are not available')
    return [E('trc:GetRecordingJobsResponse', *[
        E('trc:JobItem', E('tt:JobToken', job),
          E('tt:JobConfiguration', E('tt:RecordingToken', rec), E('tt:Mode', 'Active'),
            E('tt:Priority', '1'),
            E('tt:Source', E('tt:SourceToken', E('tt:Token', source), Type=NS['tt'] + '/' + kind))))
        for job, rec, source, kind in recording_jobs()])]


def op_get_replay_uri(req):
    token = req.findtext('.//{%s}RecordingToken' % NS['trp'])
    found = [r for r in desc.get('recordings', []) if r['token'] == token]
    if not found:
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such recording')
    return [E('trp:GetReplayUriResponse', E('trp:Uri', found[0].get('replayUri', desc.get('replayUri', ''))))]


replay_timeout = ['PT60S']


def op_get_replay_configuration(req):
    return [E('trp:GetReplayConfigurationResponse', E('trp:Configuration', E('tt:SessionTimeout', replay_timeout[0])))]


def op_set_replay_configuration(req):
    replay_timeout[0] = req.findtext('.//{%s}SessionTimeout' % NS['trp']) or ''
    return [E('trp:SetReplayConfigurationResponse')]


def op_replay_capabilities(req):
    return [E('trp:GetServiceCapabilitiesResponse',
              E('trp:Capabilities', ReversePlayback='false', SessionTimeoutRange='10 3600', RTP_RTSP_TCP='true'))]


# ---- search ----------------------------------------------------------------

def parse_time(text):
    return int(datetime.datetime.strptime(text.strip(), '%Y-%m-%dT%H:%M:%SZ')
               .replace(tzinfo=datetime.timezone.utc).timestamp())


def parse_seconds(text):
    m = re.fullmatch(r'PT(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?', (text or '').strip())
    if not m:
        return 0
    h, mi, se = (float(x or 0) for x in m.groups())
    return h * 3600 + mi * 60 + se


def tse(name):
    return '{%s}%s' % (NS['tse'], name)


def recording_of(token):
    return search.get('recordings', {}).get(token)


def op_get_recording_information(req):
    token = req.findtext(tse('RecordingToken'))
    rec = recording_of(token)
    if rec is None:
        raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'No such recording')
    tracks = [E('tt:Track', E('tt:TrackToken', t['token']), E('tt:TrackType', t.get('type', 'Video')),
                E('tt:Description', ''), E('tt:DataFrom', iso(t['from'])), E('tt:DataTo', iso(t['to'])))
              for t in rec.get('tracks', [])]
    return [E('tse:GetRecordingInformationResponse',
              E('tse:RecordingInformation', E('tt:RecordingToken', token), *tracks,
                E('tt:RecordingStatus', 'Recording')))]


def job_of(token):
    now = time.monotonic()
    for t in [t for t, j in search_jobs.items() if j['expires'] < now]:
        del search_jobs[t]
    job = search_jobs.get(token)
    if job is None:
        raise Fault(400, 'env:Sender', 'ter:InvalidToken', 'No such search')
    job['expires'] = now + job['keepAlive']
    return job


def op_find_events(req):
    start = parse_time(req.findtext(tse('StartPoint')))
    end_text = req.findtext(tse('EndPoint'))
    end = parse_time(end_text) if end_text else None
    scope = (req.findtext(tse('Scope') + '/' + tse('IncludedRecordings')) or '').split()
    start_state = req.findtext(tse('IncludeStartState')) == 'true'
    cap = search.get('maxResults', 100)
    max_matches = int(req.findtext(tse('MaxMatches')) or 0)
    if max_matches > 0:
        cap = min(cap, max_matches)
    keep = search.get('keepAlive', parse_seconds(req.findtext(tse('KeepAliveTime'))) or 10)
    reverse = end is not None and end < start
    results = []
    for token in scope or list(search.get('recordings', {})):
        rec = recording_of(token)
        if rec is None:
            continue
        events = sorted((int(t), bool(v)) for t, v in rec.get('events', []))
        if reverse:
            inside = [e for e in reversed(events) if end <= e[0] <= start]
        else:
            inside = [e for e in events if e[0] >= start and (end is None or e[0] <= end)]
        if start_state:
            before = [e for e in events if e[0] <= start]
            if before:
                inside.insert(0, (start, before[-1][1]))
        results += [(token, t, v) for t, v in inside]
    with lock:
        search_serial[0] += 1
        token = 'search-%d' % search_serial[0]
        # EndSearch tells how far the job got: the window's end, or the last
        # result it kept when it had more than its cap.
        reached = end if end is not None else start
        if len(results) > cap:
            reached = results[cap - 1][1]
        search_jobs[token] = {'results': results[:cap], 'given': 0, 'polls': 0, 'keepAlive': keep,
                              'expires': time.monotonic() + keep, 'end': reached}
    return [E('tse:FindEventsResponse', E('tse:SearchToken', token))]


def search_result(token, t, value):
    message = E('tt:Message', E('tt:Source', E('tt:SimpleItem', Name='RecordingToken', Value=token)),
                E('tt:Data', E('tt:SimpleItem', Name='IsRecording', Value='true' if value else 'false')),
                UtcTime=iso(t), PropertyOperation='Changed')
    return E('tt:Result', E('tt:RecordingToken', token), E('tt:TrackToken', ''), E('tt:Time', iso(t)),
             E('tt:Event', E('wsnt:Topic', 'tns1:RecordingHistory/Recording/State',
                             Dialect='http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'),
               E('wsnt:Message', message)), E('tt:StartStateEvent', 'false'))


def op_get_event_search_results(req):
    with lock:
        job = job_of(req.findtext(tse('SearchToken')))
        polls = max(1, search.get('polls', 2))
        job['polls'] += 1
        results = job['results']
        chunk = -(-len(results) // polls) if results else 0
        taken = results[job['given']:job['given'] + chunk]
        job['given'] += len(taken)
        done = job['polls'] >= polls
        if done and job['given'] < len(results):
            taken += results[job['given']:]
            job['given'] = len(results)
    return [E('tse:GetEventSearchResultsResponse',
              E('tse:ResultList', E('tt:SearchState', 'Completed' if done else 'Searching'),
                *[search_result(*r) for r in taken]))]


def op_end_search(req):
    with lock:
        job = job_of(req.findtext(tse('SearchToken')))
        del search_jobs[req.findtext(tse('SearchToken'))]
    return [E('tse:EndSearchResponse', E('tse:Endpoint', iso(job['end'])))]


# (namespace, operation) -> (handler, action, wants the path); an action of
# None is the namespace, "/" and the operation.
OPERATIONS = {
    ('tds', 'GetSystemDateAndTime'): (op_get_system_date_and_time, None, False),
    ('tds', 'GetDeviceInformation'): (op_get_device_information, None, False),
    ('tds', 'GetCapabilities'): (op_get_capabilities, None, False),
    ('tds', 'GetNetworkInterfaces'): (op_get_network_interfaces, None, False),
    ('tds', 'GetServices'): (op_get_services, None, False),
    ('tds', 'GetRelayOutputs'): (op_get_relay_outputs, None, False),
    ('tds', 'SetRelayOutputState'): (op_set_relay_output_state, None, False),
    ('trt', 'GetProfiles'): (op_get_profiles, None, False),
    ('trt', 'GetStreamUri'): (op_get_stream_uri, None, False),
    ('trt', 'GetSnapshotUri'): (op_get_snapshot_uri, None, False),
    ('trt', 'GetVideoSourceConfigurations'): (op_get_video_source_configurations, None, False),
    ('trt', 'GetVideoSources'): (op_get_video_sources, None, False),
    ('trt', 'GetServiceCapabilities'): (op_media_capabilities, None, False),
    ('trt', 'GetVideoEncoderConfiguration'): (op_get_video_encoder_configuration, None, False),
    ('trt', 'GetVideoEncoderConfigurationOptions'): (op_get_video_encoder_configuration_options, None, False),
    ('trt', 'SetVideoEncoderConfiguration'): (op_set_video_encoder_configuration, None, False),
    ('tev', 'GetEventProperties'): (None, NS['tev'] + '/EventPortType/GetEventPropertiesRequest', False),
    ('tev', 'CreatePullPointSubscription'):
        (op_create_pull_point, NS['tev'] + '/EventPortType/CreatePullPointSubscriptionRequest', False),
    ('tev', 'PullMessages'): (op_pull_messages, NS['tev'] + '/PullPointSubscription/PullMessagesRequest', True),
    ('wsnt', 'Renew'): (op_renew, WSNT_WSDL + '/SubscriptionManager/RenewRequest', True),
    ('wsnt', 'Unsubscribe'): (op_unsubscribe, WSNT_WSDL + '/SubscriptionManager/UnsubscribeRequest', True),
    ('trc', 'GetRecordings'): (op_get_recordings, None, False),
    ('trc', 'GetRecordingJobs'): (op_get_recording_jobs, None, False),
    ('trp', 'GetReplayUri'): (op_get_replay_uri, None, False),
    ('trp', 'GetReplayConfiguration'): (op_get_replay_configuration, None, False),
    ('trp', 'SetReplayConfiguration'): (op_set_replay_configuration, None, False),
    ('trp', 'GetServiceCapabilities'): (op_replay_capabilities, None, False),
    ('tse', 'GetRecordingInformation'): (op_get_recording_information, None, False),
    ('tse', 'FindEvents'): (op_find_events, None, False),
    ('tse', 'GetEventSearchResults'): (op_get_event_search_results, None, False),
    ('tse', 'EndSearch'): (op_end_search, None, False),
    ('tptz', 'GetNode'): (op_ptz_get_node, None, False),
    ('tptz', 'GetNodes'): (op_ptz_get_nodes, None, False),
    ('tptz', 'GetServiceCapabilities'): (op_ptz_capabilities, None, False),
    ('tptz', 'GetStatus'): (op_ptz_get_status, None, False),
    ('tptz', 'ContinuousMove'): (op_ptz_continuous_move, None, False),
    ('tptz', 'Stop'): (op_ptz_stop, None, False),
    ('tptz', 'GotoHomePosition'): (op_ptz_goto_home, None, False),
}
BY_URI = {(NS[k], op): v for (k, op), v in OPERATIONS.items()}


def event_properties_envelope(style):
    root = envelope([E('tev:GetEventPropertiesResponse',
                       E('tev:TopicNamespaceLocation', 'http://www.onvif.org/onvif/ver10/topics/topicns.xml'),
                       E('wsnt:FixedTopicSet', 'true'))], style)
    response = root[-1][0]
    wstop = 'http://docs.oasis-open.org/wsn/t-1'
    topic_set = etree.SubElement(response, '{%s}TopicSet' % wstop, nsmap={'wstop': wstop})

    def add(parent, tree):
        for name, sub in tree.items():
            if name == '__event__':
                continue
            prefix, _, local = name.rpartition(':')
            uri = NS.get(prefix, desc.get('topicNamespaces', {}).get(prefix, NS['tns1'])) if prefix else None
            if uri:
                el = etree.SubElement(parent, '{%s}%s' % (uri, local), nsmap={prefix: uri} if style == 'bare' else None)
            else:
                el = etree.SubElement(parent, '{%s}%s' % (etree.QName(parent).namespace, local))
            el.set('{%s}topic' % wstop, 'true')
            if '__event__' in sub:
                ev = sub['__event__']
                md = etree.SubElement(el, '{%s}MessageDescription' % NS['tt'],
                                      IsProperty='true' if ev.get('isProperty', True) else 'false')
                for section in ('source', 'key', 'data'):
                    if section == 'key' and not ev.get('key'):
                        continue
                    sec = etree.SubElement(md, '{%s}%s' % (NS['tt'], section.capitalize()))
                    for k, t in ev.get(section, {}).items():
                        etree.SubElement(sec, '{%s}SimpleItemDescription' % NS['tt'], Name=k, Type=t)
            add(el, sub)
    add(topic_set, topic_tree(declared_topics()))
    return root


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def setup(self):
        super().setup()
        # Headers and body leave as they are written, as a camera's do: with
        # Nagle the body would wait for the client's delayed ACK.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body, content_type='application/soap+xml; charset=utf-8', extra=(), plain=False):
        if mode.get('delayMs') and not plain:
            time.sleep(mode['delayMs'] / 1000.0)
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if mode.get('truncate') and not plain:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        piece = mode.get('trickle')
        if piece and not plain:
            for i in range(0, len(body), piece):
                self.wfile.write(body[i:i + piece])
                self.wfile.flush()
                time.sleep(0.02)
        else:
            self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        if self.path == '/control/ptz':
            self.send(200, json.dumps(ptz_position()).encode(), 'application/json', plain=True)
            return
        self.send(404, b'not here', 'text/plain')

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        data = self.rfile.read(length)
        if self.path == '/control/search':
            new = json.loads(data or b'{}')
            with lock:
                search.clear()
                search.update(new)
            self.send(200, b'{}', 'application/json', plain=True)
            return
        if self.path == '/control/notify':
            notify_all(json.loads(data or b'[]'))
            self.send(200, b'{}', 'application/json', plain=True)
            return
        if self.path == '/control/restart':
            # A camera that restarted: every subscription is forgotten.
            with lock:
                subscriptions.clear()
                subscription_cv.notify_all()
            log({'restarted': True})
            self.send(200, b'{}', 'application/json', plain=True)
            return
        if self.path == '/control/clock':
            desc['clockOffset'] = json.loads(data or b'{}').get('clockOffset', 0)
            self.send(200, b'{}', 'application/json', plain=True)
            return
        if self.path == '/control':
            mode.clear()
            mode.update(json.loads(data or b'{}'))
            self.send(200, b'{}', 'application/json', plain=True)
            return
        if mode.get('redirect'):
            moved = mode['redirect']
            log({'redirected': self.path})
            self.send(moved.get('status', 307), b'', 'text/plain', [('Location', moved['location'])], plain=True)
            return
        if mode.get('httpBasic'):
            expected = 'Basic ' + base64.b64encode(mode['httpBasic'].encode()).decode()
            if self.headers.get('Authorization') != expected:
                log({'refused': 'http-basic', 'authorization': self.headers.get('Authorization')})
                self.send(401, b'', 'text/plain', [('WWW-Authenticate', 'Basic realm="camera"')])
                return
        style = mode.get('style', 'std')
        try:
            body = self.answer(data, style)
            status = 200
        except Fault as f:
            log({'fault': f.subcode, 'reason': f.reason, 'path': self.path})
            root = envelope(fault_nodes(f.code, f.subcode, f.reason), style)
            fix_fault_prefixes(root, style)
            body = etree.tostring(root, xml_declaration=True, encoding='UTF-8')
            status = f.status
        if mode.get('status'):
            self.send(mode['status'], b'<html>no</html>', 'text/html')
            return
        if mode.get('empty'):
            body = b''
        if mode.get('malformed'):
            body = body[:len(body) // 2] + b'<unclosed'
        if mode.get('doctype'):
            body = b'<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]>' + body.split(b'?>', 1)[1]
        if mode.get('hugeBytes'):
            pad = mode['hugeBytes'] - len(body)
            if pad > 0:
                body = body.replace(b'<', b'<!--' + b'x' * pad + b'--><', 1)
        if mode.get('depth'):
            n = mode['depth']
            body = body.replace(b'</env:Body>', b'<a>' * n + b'</a>' * n + b'</env:Body>')
        self.send(status, body)

    def answer(self, data, style):
        if mode.get('fault'):
            f = mode['fault']
            raise Fault(f.get('status', 500), f.get('code', 'env:Sender'), f.get('subcode', 'ter:InvalidArgVal'),
                        f.get('reason', 'Refused on request'))
        try:
            root = etree.fromstring(data, etree.XMLParser(resolve_entities=False, no_network=True))
        except Exception as e:
            raise Fault(400, 'env:Sender', 'ter:WellFormed', 'Not well-formed: %s' % e)
        if root.tag != '{%s}Envelope' % SOAP:
            raise Fault(400, 'env:VersionMismatch', '', 'Not a SOAP 1.2 envelope')
        body = root.find('{%s}Body' % SOAP)
        if body is None or len(body) == 0:
            raise Fault(400, 'env:Sender', 'ter:InvalidArgVal', 'Empty body')
        request = body[0]
        qname = etree.QName(request)
        entry = BY_URI.get((qname.namespace, qname.localname))
        if entry is None:
            raise Fault(400, 'env:Sender', 'ter:ActionNotSupported', 'Unknown operation %s' % qname)
        handler, action, wants_path = entry
        action = action or '%s/%s' % (qname.namespace, qname.localname)
        content_type = self.headers.get('Content-Type', '')
        m = re.search(r'action="([^"]*)"', content_type)
        # A camera that checks the action takes the WSDL's; with
        # "lenientAction" it also takes the namespace-and-element form some
        # clients send, as many cameras do.
        accepted = {action}
        if desc.get('lenientAction'):
            accepted.add('%s/%s' % (qname.namespace, qname.localname))
        if not content_type.startswith('application/soap+xml') or not m or m.group(1) not in accepted:
            raise Fault(400, 'env:Sender', 'ter:ActionNotSupported', 'Action does not name the operation')
        user, nonce = None, None
        if desc.get('ptzPort'):
            # The PTZ service has a port of its own, and only it.
            here = self.server.server_address[1]
            if (qname.namespace == NS['tptz']) != (here == desc['ptzPort']):
                log({'wrongPort': qname.localname, 'port': here})
                raise Fault(400, 'env:Sender', 'ter:ActionNotSupported', 'Not served at port %d' % here)
        if qname.localname in mode.get('faultOps', []):
            raise Fault(400, 'env:Receiver', 'ter:ActionNotSupported', 'Not offered: %s' % qname.localname)
        if mode.get('refuseUnsigned') or qname.localname != 'GetSystemDateAndTime' or \
                root.find('.//{%s}Security' % WSSE) is not None:
            user, nonce = check_security(root)
        entry = {'op': qname.localname, 'user': user, 'nonce': nonce, 'path': self.path, 'mono': time.monotonic()}
        if desc.get('ptzPort'):
            entry['port'] = self.server.server_address[1]
        log(entry)
        if qname.localname in mode.get('stallOps', []):
            time.sleep(120)
        if qname.localname in mode.get('stallOnce', []):
            with lock:
                first = qname.localname not in stalled_once
                stalled_once.add(qname.localname)
            if first:
                time.sleep(120)
        delay = mode.get('delayOps', {}).get(qname.localname)
        if delay:
            time.sleep(delay / 1000.0)
        if qname.localname in mode.get('garbageOps', []):
            return b'\x00\xffnot a SOAP answer <<<& ' * 8
        if qname.localname == 'GetEventProperties':
            return etree.tostring(event_properties_envelope(style), xml_declaration=True, encoding='UTF-8')
        nodes = handler(request, self.path) if wants_path else handler(request)
        return etree.tostring(envelope(nodes, style), xml_declaration=True, encoding='UTF-8')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128


def ws_discovery_responder(cfg, host):
    # A ProbeMatch for every Probe of a NetworkVideoTransmitter (or of no
    # type), sent back to the prober's address and port.
    disc_ns = 'http://schemas.xmlsoap.org/ws/2005/04/discovery'
    wsa = 'http://schemas.xmlsoap.org/ws/2004/08/addressing'
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(('', int(cfg.get('port', 3702))))
    mreq = socket.inet_aton('239.255.255.250') + socket.inet_aton(host)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    # Replies leave from our own address, also when it is not the interface's first.
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    out.bind((host, 0))
    xaddrs = [x.replace('{host}', host).replace('{port}', str(port))
              for x in cfg.get('xaddrs', ['http://{host}:{port}/onvif/device_service'])]
    serial = 0
    while True:
        data, sender = sock.recvfrom(65536)
        try:
            root = etree.fromstring(data)
            message_id = root.find('.//{%s}MessageID' % wsa).text
            if root.find('.//{%s}Probe' % disc_ns) is None:
                continue
        except Exception:
            continue
        log({'probe': message_id, 'from': sender[0]})
        serial += 1
        relates = message_id if cfg.get('relatesTo', 'probe') == 'probe' else cfg['relatesTo']
        reply = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<env:Envelope xmlns:env="%s" xmlns:wsa="%s" xmlns:d="%s" '
                 'xmlns:dn="http://www.onvif.org/ver10/network/wsdl" '
                 'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><env:Header>'
                 '<wsa:MessageID>uuid:reply-%d</wsa:MessageID><wsa:RelatesTo>%s</wsa:RelatesTo>'
                 '<wsa:To>%s/role/anonymous</wsa:To><wsa:Action>%s/ProbeMatches</wsa:Action>'
                 '</env:Header><env:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference>'
                 '<wsa:Address>urn:uuid:dev-%s</wsa:Address></wsa:EndpointReference>'
                 '<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>%s</d:Scopes>'
                 '<d:XAddrs>%s</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>'
                 '</d:ProbeMatches></env:Body></env:Envelope>') % (
                     SOAP, wsa, disc_ns, serial, escape_xml(relates), wsa, disc_ns, port,
                     escape_xml(' '.join(cfg.get('scopes', []))), escape_xml(' '.join(xaddrs)))
        out.sendto(reply.encode(), sender)


def escape_xml(text):
    return text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


bind_host = desc.get('bindHost', '127.0.0.1')
server = Server((bind_host, port), Handler)
ptz_server = Server((bind_host, desc['ptzPort']), Handler) if desc.get('ptzPort') else None
if 'wsDiscovery' in desc:
    threading.Thread(target=ws_discovery_responder, args=(desc['wsDiscovery'], bind_host), daemon=True).start()
if 'tls' in desc:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(desc['tls']['cert'], desc['tls']['key'])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    if ptz_server:
        ptz_server.socket = context.wrap_socket(ptz_server.socket, server_side=True)
if ptz_server:
    threading.Thread(target=ptz_server.serve_forever, daemon=True).start()
print('listening', flush=True)
server.serve_forever()
