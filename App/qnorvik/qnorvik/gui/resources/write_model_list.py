#!/usr/bin/env python3
"""Writes the model list "camera_list.json" the device dialogs offer.

Usage: write_model_list.py OUT

Every maker's entry is written from the URL forms the maker publishes for its
own devices; the comment above each one names where the form is documented.
A maker's "" entry serves every model of that maker. Makers are named as
they write their names in prose ("Axis", not the "AXIS" a camera added by
hand starts from, which so keeps "<Other manufacturer>" and an empty
address for the URL the user types). Templates use the
parameters the desktop program passes: host, port (the RTSP port, when the
user gives one), http_port, username, password and, for recorders, channel.
"video" is the main stream, "video_low" the sub-stream and "video_preview"
the device's still picture (JPEG snapshot) address.
"""
import json
import sys

AUTH = "{|username|{:|password|}@}"


def rtsp(path, port=""):
    """An RTSP address on the device; port is the maker's default, if not 554."""
    default = "{:|port=%s|}" % port if port else "{:|port|}"
    return "rtsp://" + AUTH + "{|host|}" + default + path


def http(path):
    return "http://" + AUTH + "{|host|}{:|http_port|}" + path


def camera(main, sub=None, snapshot=None):
    entry = {"video": main}
    if sub:
        entry["video_low"] = sub
    if snapshot:
        entry["video_preview"] = snapshot
    return entry


MODELS = {
    # Axis VAPIX Library (developer.axis.com): "Media streaming over RTSP"
    # (/axis-media/media.amp, its resolution argument) and "JPEG image
    # (snapshot) CGI" (/axis-cgi/jpg/image.cgi).
    "Axis": {
        "": camera(rtsp("/axis-media/media.amp"),
                   rtsp("/axis-media/media.amp?resolution=640x360"),
                   http("/axis-cgi/jpg/image.cgi")),
    },
    # Hikvision ISAPI developer guide, "Streaming/channels/<ID>": channel ID
    # is the channel number followed by 01 (main) or 02 (sub-stream), over
    # RTSP as /Streaming/Channels/<ID> and as a picture at
    # /ISAPI/Streaming/channels/<ID>/picture. Recorders number channels from 1.
    "Hikvision": {
        "": camera(rtsp("/Streaming/Channels/101"), rtsp("/Streaming/Channels/102"),
                   http("/ISAPI/Streaming/channels/101/picture")),
        "@dvrs": {
            "NVR": {
                "video": rtsp("/Streaming/Channels/{|channel|}01"),
                "video_low": rtsp("/Streaming/Channels/{|channel|}02"),
                "video_preview": http("/ISAPI/Streaming/channels/{|channel|}01/picture"),
                "first_channel": 1,
            },
        },
    },
    # Dahua "HTTP API for IPC & NVR": real-time stream
    # /cam/realmonitor?channel=<n>&subtype=<0 main, 1 extra> and
    # /cgi-bin/snapshot.cgi?channel=<n>; channels are numbered from 1.
    "Dahua": {
        "": camera(rtsp("/cam/realmonitor?channel=1&subtype=0"),
                   rtsp("/cam/realmonitor?channel=1&subtype=1"),
                   http("/cgi-bin/snapshot.cgi?channel=1")),
        "@dvrs": {
            "NVR": {
                "video": rtsp("/cam/realmonitor?channel={|channel|}&subtype=0"),
                "video_low": rtsp("/cam/realmonitor?channel={|channel|}&subtype=1"),
                "video_preview": http("/cgi-bin/snapshot.cgi?channel={|channel|}"),
                "first_channel": 1,
            },
        },
    },
    # Amcrest "HTTP API SDK Protocol Specification": the same realmonitor
    # stream and snapshot.cgi forms.
    "Amcrest": {
        "": camera(rtsp("/cam/realmonitor?channel=1&subtype=0"),
                   rtsp("/cam/realmonitor?channel=1&subtype=1"),
                   http("/cgi-bin/snapshot.cgi?channel=1")),
    },
    # Hanwha Vision support, "RTSP URLs" (/profile<no>/media.smp for cameras,
    # /LiveChannel/<n>/media.smp for recorders, channels from 0), and SUNAPI's
    # video.cgi "msubmenu=snapshot&action=view".
    "Hanwha Vision": {
        "": camera(rtsp("/profile2/media.smp"), rtsp("/profile3/media.smp"),
                   http("/stw-cgi/video.cgi?msubmenu=snapshot&action=view")),
        "@dvrs": {
            "NVR": {"video": rtsp("/LiveChannel/{|channel|}/media.smp"), "first_channel": 0},
        },
    },
    # Bosch Security knowledge base, "How is RTSP usage supported with Bosch
    # VIP devices?" (the inst parameter picks the stream), and the still
    # picture at /snap.jpg of the same devices' HTTP interface.
    "Bosch": {
        "": camera(rtsp("/?inst=1"), rtsp("/?inst=2"), http("/snap.jpg")),
    },
    # Vivotek user's manuals, "URL Commands of the Network Camera": the
    # access names live.sdp and live2.sdp, and /cgi-bin/viewer/video.jpg.
    "Vivotek": {
        "": camera(rtsp("/live.sdp"), rtsp("/live2.sdp"), http("/cgi-bin/viewer/video.jpg")),
    },
    # Reolink support, "Introduction to RTSP" (h264Preview_<channel>_main and
    # _sub), and the Reolink camera HTTP API's "Snap" command, which takes the
    # account in its query.
    "Reolink": {
        "": camera(rtsp("/h264Preview_01_main"), rtsp("/h264Preview_01_sub"),
                   "http://{|host|}{:|http_port|}/cgi-bin/api.cgi?cmd=Snap&channel=0&rs=koravel"
                   "&user={|username|}&password={|password|}"),
    },
    # Foscam "IPCamera CGI User Guide": RTSP on the device's port (88 by
    # default) as /videoMain and /videoSub, and CGIProxy.fcgi's snapPicture2,
    # which takes the account in its query.
    "Foscam": {
        "": camera(rtsp("/videoMain", "88"), rtsp("/videoSub", "88"),
                   "http://{|host|}{:|http_port|}/cgi-bin/CGIProxy.fcgi?cmd=snapPicture2"
                   "&usr={|username|}&pwd={|password|}"),
    },
    # i-PRO (Panasonic) "CGI Command Interface Specification": RTSP
    # /MediaInput/h264/stream_<n> and the JPEG picture /cgi-bin/camera.
    "i-PRO (Panasonic)": {
        "": camera(rtsp("/MediaInput/h264/stream_1"), rtsp("/MediaInput/h264/stream_2"),
                   http("/cgi-bin/camera?resolution=640")),
    },
    # Sony network camera "CGI Command Manual": RTSP /media/video<n> and the
    # still picture /oneshotimage.jpg.
    "Sony": {
        "": camera(rtsp("/media/video1"), rtsp("/media/video2"), http("/oneshotimage.jpg")),
    },
    # Grandstream "GXV36xx HTTP API": RTSP /0 (primary) and /4 (secondary),
    # the picture /snapshot/view0.jpg.
    "Grandstream": {
        "": camera(rtsp("/0"), rtsp("/4"), http("/snapshot/view0.jpg")),
    },
    # MOBOTIX "HTTP API" and "RTSP" support notes: /mobotix.h264 over RTSP,
    # the current picture at /record/current.jpg.
    "MOBOTIX": {
        "": camera(rtsp("/mobotix.h264"), snapshot=http("/record/current.jpg")),
    },
    # TP-Link FAQ, "How to view Tapo camera on PC via RTSP": /stream1 (high)
    # and /stream2 (low); Tapo cameras document no HTTP snapshot.
    "TP-Link Tapo": {
        "": camera(rtsp("/stream1"), rtsp("/stream2")),
    },
    # Uniview "RTSP URL" support note: /media/video1 (main), /media/video2 (sub).
    "Uniview": {
        "": camera(rtsp("/media/video1"), rtsp("/media/video2")),
    },
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: write_model_list.py OUT")
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(MODELS, out, indent=1, sort_keys=True)
        out.write("\n")


if __name__ == "__main__":
    main()
