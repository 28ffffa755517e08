# A UPnP device announced and described by GUPnP (the GNOME UPnP stack), for
# the tests that want a stack other than our own simulator on the device
# side: it answers M-SEARCH on its address and serves its description over
# GUPnP's own HTTP server.
#
# Arguments: address, description (JSON: friendlyName, manufacturer,
# modelNumber, serialNumber, presentationURL, deviceType; all optional),
# folder for the description document. Prints "listening" once the root
# device is available.
import json
import os
import sys
from xml.sax.saxutils import escape

import gi

gi.require_version('GLib', '2.0')
gi.require_version('GSSDP', '1.6')
gi.require_version('GUPnP', '1.6')
from gi.repository import Gio, GLib, GSSDP, GUPnP  # noqa: E402

host = sys.argv[1]
desc = json.load(open(sys.argv[2]))
folder = sys.argv[3]
os.makedirs(folder, exist_ok=True)

fields = ''.join('<%s>%s</%s>' % (k, escape(desc[k]), k)
                 for k in ('friendlyName', 'manufacturer', 'modelNumber', 'serialNumber', 'presentationURL')
                 if k in desc)
device_type = desc.get('deviceType', 'urn:schemas-upnp-org:device:NetworkCamera:1')
doc = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
       '<specVersion><major>1</major><minor>0</minor></specVersion><device>'
       '<deviceType>%s</deviceType>%s<UDN>uuid:gupnp-camera-%s</UDN></device></root>') % (
           escape(device_type), fields, host.replace('.', '-'))
with open(os.path.join(folder, 'description.xml'), 'w') as f:
    f.write(doc)

context = GUPnP.Context.new_for_address(Gio.InetAddress.new_from_string(host), 0, GSSDP.UDAVersion.VERSION_1_0)
root = GUPnP.RootDevice.new(context, 'description.xml', folder)
root.set_available(True)
print('listening', flush=True)
GLib.MainLoop().run()
