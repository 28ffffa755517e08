# A SOAP 1.2 service of another SOAP stack (python3-spyne, its lxml schema
# validator on) with two operations of the ONVIF device service, to show that
# an envelope our ONVIF client builds is read by a stack other than our own.
# Arguments: port. Prints "listening" once it accepts connections.
import sys
from wsgiref.simple_server import make_server

from spyne import Application, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap12
from spyne.server.wsgi import WsgiApplication


class DeviceService(ServiceBase):
    @rpc(_returns=Unicode, _body_style='bare', _in_message_name='GetSystemDateAndTime',
         _out_message_name='GetSystemDateAndTimeResponse')
    def GetSystemDateAndTime(ctx):
        return 'clock'

    @rpc(_returns=Unicode, _body_style='bare', _in_message_name='GetDeviceInformation',
         _out_message_name='GetDeviceInformationResponse')
    def GetDeviceInformation(ctx):
        return 'information'


app = Application([DeviceService], tns='http://www.onvif.org/ver10/device/wsdl',
                  in_protocol=Soap12(validator='lxml'), out_protocol=Soap12())
server = make_server('127.0.0.1', int(sys.argv[1]), WsgiApplication(app))
print('listening', flush=True)
server.serve_forever()
