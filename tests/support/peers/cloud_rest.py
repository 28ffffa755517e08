#!/usr/bin/python3
"""A stand-in for the cloud REST API (version 3) on loopback, with state.

Usage: cloud_rest.py --port P --dir D [--cert C --key K] [--state FILE]

Endpoints (paths relative to the base URL, form bodies urlencoded, replies
in the envelope {"success": bool, "response": ...}):
  GET    public/version/<product>          -> {"version": "..."}
  POST   public/registration               login, password[, accountType] -> {"id"}
  POST   public/sessions                   login, password -> {"session_id"}
  DELETE public/sessions/<id>
  POST   public/roster                     the attach form -> {"uin","password","name","email"}
  PUT    servers/<uin>/configuration       password, format, content
  GET    users/me/servers/all/configuration?session=<id> -> {"items": [...]}

State (the --state file, JSON): {"accounts": [{"login","password"}],
"servers": [{"uin","password","name","owner","id","build_type"}],
"tokens": {"<token>": "<login>"}, "devices": {"<mac|sn|deviceId>": "<login>"},
"configurations": [{"uin","format","content","last_modified"}],
"version": "<latest release>" (default "3.10.0.7663"),
"faults": {"<METHOD> <path>": [fault, ...]}}.

A fault is used once, in order, by the next request of that endpoint:
  {"api": code[, "message": m][, "details": d]}   an API error envelope
  {"status": n[, "envelope": true]}               an HTTP error, with or without an envelope body
  {"mistyped": true}                              members of the wrong JSON type
  {"short": true}                                 a 200 head whose body breaks off
  {"stall": seconds}                              no answer for that long
  {"trickle": seconds}                            a 200 answer one byte per that many seconds,
                                                  until the client hangs up
  {"redirect": url[, "code": 307]}                a redirect
  {"body": text}                                  this raw body under 200
  {"version": text}                               the version query answers this text
Control (same port): GET _control/state; POST _control/faults (JSON object
as "faults" above, appended). Every request is written to D/requests.log as
one JSON line: method, path, query, form (raw body), content_type.
"""
import argparse
import json
import os
import random
import ssl
import string
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {}
ARGS = None


def save_state():
    with open(os.path.join(ARGS.dir, "state.json.tmp"), "w") as f:
        json.dump(STATE, f, indent=1)
    os.replace(os.path.join(ARGS.dir, "state.json.tmp"), os.path.join(ARGS.dir, "state.json"))


def log_request(entry):
    with open(os.path.join(ARGS.dir, "requests.log"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def rand_text(n):
    return "".join(random.choice(string.ascii_letters + string.digits) for _ in range(n))


class ApiFailure(Exception):
    def __init__(self, code, message=""):
        super().__init__(message)
        self.code = code
        self.message = message


def account_of(login):
    for a in STATE["accounts"]:
        if a["login"] == login:
            return a
    return None


def server_by_uin(uin):
    for s in STATE["servers"]:
        if s["uin"] == uin:
            return s
    return None


def new_server(owner, name, identity):
    uin = max([s["uin"] for s in STATE["servers"]] + [1000]) + 1
    server = {"uin": uin, "password": rand_text(16), "name": name or "server-%d" % uin, "owner": owner,
              "id": "srv-%d" % uin, "build_type": "linux_server", "identity": identity}
    STATE["servers"].append(server)
    return server


def attach_reply(server):
    account = account_of(server["owner"]) or {}
    return {"uin": server["uin"], "password": server["password"], "name": server["name"],
            "email": account.get("login", "")}


def roster(form):
    login = form.get("login", "")
    name = form.get("name", "")
    identity = [form.get(k, "") for k in ("mac", "sn", "deviceId") if form.get(k, "")]
    if login:
        owner = STATE["tokens"].pop(login, None) or login
        if account_of(owner) is None:
            raise ApiFailure(10004, "no such account")
        if name and any(s["owner"] == owner and s["name"] == name for s in STATE["servers"]):
            raise ApiFailure(10005, "a server of that name already exists")
        return attach_reply(new_server(owner, name, identity))
    if "uin" in form:
        server = server_by_uin(int(form["uin"]))
        if server is None:
            raise ApiFailure(10004, "no such account")
        if server["password"] != form.get("password", ""):
            raise ApiFailure(10001, "wrong login or password")
        return attach_reply(server)
    for key in identity:
        owner = STATE["devices"].get(key)
        if owner:
            for s in STATE["servers"]:
                if s["owner"] == owner and key in s.get("identity", []):
                    return attach_reply(s)
            return attach_reply(new_server(owner, "", identity))
    return {"uin": 0, "password": "", "name": "", "email": ""}


def session_owner(sid):
    return STATE["sessions"].get(sid)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *a):
        pass

    def send(self, status, body, content_type="application/json", extra=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def envelope(self, ok, response):
        self.send(200, json.dumps({"success": ok, "response": response}))

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        path = url.path.lstrip("/")
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        if path.startswith("_control/"):
            return self.control(method, path, raw)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        form = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
        log_request({"method": method, "path": path, "query": url.query, "form": raw,
                     "content_type": self.headers.get("Content-Type", "")})
        key = method + " " + ("public/sessions/*" if path.startswith("public/sessions/") else
                              "servers/*/configuration" if path.startswith("servers/") else path)
        with LOCK:
            queue = STATE["faults"].get(key) or []
            fault = queue.pop(0) if queue else None
        if fault is not None and self.apply_fault(fault):
            return
        try:
            with LOCK:
                result = self.dispatch(method, path, query, form, fault)
                save_state()
            self.envelope(True, result)
        except ApiFailure as e:
            self.envelope(False, {"code": e.code, "message": e.message})
        except KeyError:
            self.send(404, "not found", "text/plain")

    def apply_fault(self, fault):
        if "stall" in fault:
            time.sleep(float(fault["stall"]))
            self.close_connection = True
            return True
        if "trickle" in fault:
            body = json.dumps({"success": False, "response": {"code": 1}}).encode()
            data = b"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (
                len(body), body)
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(float(fault["trickle"]))
            except OSError:
                pass
            self.close_connection = True
            return True
        if "api" in fault:
            response = {"code": fault["api"]}
            for k in ("message", "details"):
                if k in fault:
                    response[k] = fault[k]
            self.envelope(False, response)
            return True
        if "status" in fault:
            body = json.dumps({"success": True, "response": {}}) if fault.get("envelope") else "error"
            self.send(int(fault["status"]), body)
            return True
        if "short" in fault:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"success": true, "resp')
            self.wfile.flush()
            self.close_connection = True
            return True
        if "redirect" in fault:
            self.send(int(fault.get("code", 307)), "", "text/plain", {"Location": fault["redirect"]})
            return True
        if "body" in fault:
            self.send(200, fault["body"])
            return True
        return False  # "mistyped" is applied by dispatch

    def dispatch(self, method, path, query, form, fault):
        mistyped = bool(fault and fault.get("mistyped"))
        if method == "GET" and path.startswith("public/version/"):
            if fault and "version" in fault:
                return {"version": fault["version"]}
            return {"version": ["3"] if mistyped else STATE.get("version", "3.10.0.7663")}
        if method == "POST" and path == "public/registration":
            if account_of(form.get("login", "")):
                raise ApiFailure(10002, "account exists")
            STATE["accounts"].append({"login": form.get("login", ""), "password": form.get("password", "")})
            return {"id": len(STATE["accounts"])}
        if method == "POST" and path == "public/sessions":
            account = account_of(form.get("login", ""))
            if account is None or account["password"] != form.get("password", ""):
                raise ApiFailure(10001, "wrong login or password")
            sid = rand_text(24)
            STATE["sessions"][sid] = account["login"]
            return {"session_id": 5 if mistyped else sid}
        if method == "DELETE" and path.startswith("public/sessions/"):
            STATE["sessions"].pop(path[len("public/sessions/"):], None)
            return {}
        if method == "POST" and path == "public/roster":
            reply = roster(form)
            if mistyped:
                reply["uin"] = {"bad": 1}
            return reply
        if method == "PUT" and path.startswith("servers/") and path.endswith("/configuration"):
            uin = int(path.split("/")[1])
            server = server_by_uin(uin)
            if server is None or server["password"] != form.get("password", ""):
                raise ApiFailure(10001, "wrong login or password")
            STATE["configurations"] = [c for c in STATE["configurations"] if c["uin"] != uin]
            STATE["configurations"].append({"uin": uin, "format": form.get("format", ""),
                                            "content": form.get("content", ""),
                                            "last_modified": int(time.time())})
            return {}
        if method == "GET" and path == "users/me/servers/all/configuration":
            owner = session_owner(query.get("session", ""))
            if owner is None:
                raise ApiFailure(10003, "no such session")
            items = []
            for c in STATE["configurations"]:
                s = server_by_uin(c["uin"])
                if s is None or s["owner"] != owner:
                    continue
                items.append({"format": c["format"], "content": c["content"],
                              "last_modified": c["last_modified"],
                              "server": {"id": s["id"], "name": s["name"], "uin": s["uin"],
                                         "connected": False, "last_online": 0,
                                         "build_type": s.get("build_type", "")}})
            if mistyped and items:
                items[0]["server"]["uin"] = {"bad": 1}
            return {"items": items}
        raise KeyError(path)

    def control(self, method, path, raw):
        if path == "_control/state":
            with LOCK:
                return self.send(200, json.dumps(STATE))
        if path == "_control/faults" and method == "POST":
            with LOCK:
                for k, v in json.loads(raw).items():
                    STATE["faults"].setdefault(k, []).extend(v)
                save_state()
            return self.send(200, "{}")
        self.send(404, "not found", "text/plain")

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--state")
    ARGS = p.parse_args()
    STATE.update({"accounts": [], "servers": [], "tokens": {}, "devices": {}, "configurations": [],
                  "sessions": {}, "faults": {}})
    if ARGS.state:
        with open(ARGS.state) as f:
            STATE.update(json.load(f))
    save_state()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
