# The peer of bench_onvif_events: a plain python3 ONVIF pull loop (http.client
# with a WS-Security digest, one thread per camera), doing what a pull-point
# client must: the camera's clock, the event service address, one
# subscription, then PullMessages (Timeout 3 s, MessageLimit 1) one after the
# other. Arguments: user, password, then device service URLs, one per camera.
# Prints "subscribed N" once all are subscribed, then "recv CAMERA WALLTIME"
# for every notification.
import base64
import datetime
import hashlib
import http.client
import os
import re
import sys
import threading
import time
import urllib.parse

from lxml import etree

SOAP = 'http://www.w3.org/2003/05/soap-envelope'
lock = threading.Lock()


def security(user, password, delta):
    nonce = os.urandom(16)
    created = datetime.datetime.fromtimestamp(time.time() - delta, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    return ('<wsse:Security xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd" '
            'xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">'
            '<wsse:UsernameToken><wsse:Username>%s</wsse:Username>'
            '<wsse:Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">%s</wsse:Password>'
            '<wsse:Nonce>%s</wsse:Nonce><wsu:Created>%s</wsu:Created></wsse:UsernameToken></wsse:Security>'
            % (user, digest, base64.b64encode(nonce).decode(), created))


def post(url, action, body, header=''):
    u = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=10)
    envelope = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="%s"><s:Header>%s</s:Header>'
                '<s:Body>%s</s:Body></s:Envelope>' % (SOAP, header, body))
    conn.request('POST', u.path, envelope.encode(),
                 {'Content-Type': 'application/soap+xml; charset=utf-8; action="%s"' % action})
    r = conn.getresponse()
    data = r.read()
    conn.close()
    if r.status != 200:
        raise RuntimeError('%s: HTTP %d' % (action, r.status))
    return etree.fromstring(data)


def camera(index, url, user, password, ready):
    tds = 'http://www.onvif.org/ver10/device/wsdl'
    tev = 'http://www.onvif.org/ver10/events/wsdl'
    wsnt_wsdl = 'http://docs.oasis-open.org/wsn/bw-2'
    root = post(url, tds + '/GetSystemDateAndTime', '<GetSystemDateAndTime xmlns="%s"/>' % tds)
    d = root.find('.//{http://www.onvif.org/ver10/schema}UTCDateTime')
    v = lambda n: int(d.findtext('.//{http://www.onvif.org/ver10/schema}' + n))
    device = datetime.datetime(v('Year'), v('Month'), v('Day'), v('Hour'), v('Minute'), v('Second'),
                               tzinfo=datetime.timezone.utc).timestamp()
    delta = time.time() - device
    root = post(url, tds + '/GetCapabilities', '<GetCapabilities xmlns="%s"><Category>All</Category></GetCapabilities>' % tds,
                security(user, password, delta))
    events = root.find('.//{http://www.onvif.org/ver10/schema}Events').findtext('{http://www.onvif.org/ver10/schema}XAddr')
    action = tev + '/EventPortType/CreatePullPointSubscriptionRequest'
    root = post(events, action, '<CreatePullPointSubscription xmlns="%s"><InitialTerminationTime>PT60S</InitialTerminationTime>'
                '</CreatePullPointSubscription>' % tev, security(user, password, delta))
    address = root.find('.//{http://www.w3.org/2005/08/addressing}Address').text
    ready()
    pull = tev + '/PullPointSubscription/PullMessagesRequest'
    renew_at = time.monotonic() + 30
    while True:
        if time.monotonic() > renew_at:
            post(address, wsnt_wsdl + '/SubscriptionManager/RenewRequest',
                 '<Renew xmlns="http://docs.oasis-open.org/wsn/b-2"><TerminationTime>PT60S</TerminationTime></Renew>',
                 security(user, password, delta))
            renew_at = time.monotonic() + 30
        root = post(address, pull, '<PullMessages xmlns="%s"><Timeout>PT3S</Timeout><MessageLimit>1</MessageLimit>'
                    '</PullMessages>' % tev, security(user, password, delta))
        for m in root.iter('{http://www.onvif.org/ver10/schema}Message'):
            for item in m.iter('{http://www.onvif.org/ver10/schema}SimpleItem'):
                if item.get('Name') == 'IsMotion' and item.get('Value') == 'true':
                    with lock:
                        print('recv %d %.6f' % (index, time.time()), flush=True)


def main():
    user, password, urls = sys.argv[1], sys.argv[2], sys.argv[3:]
    count = [0]

    def ready():
        with lock:
            count[0] += 1
            if count[0] == len(urls):
                print('subscribed %d' % len(urls), flush=True)

    for i, url in enumerate(urls):
        threading.Thread(target=camera, args=(i, url, user, password, ready), daemon=True).start()
    while True:
        time.sleep(3600)


main()
