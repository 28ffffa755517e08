// An echo server over Debian's faye-websocket (node-faye-websocket), which
// speaks draft 76 to a client that asks for it. Usage: node faye_draft76_echo.js PORT
'use strict';
const http = require('http');
const WebSocket = require('faye-websocket');

const server = http.createServer((req, res) => { res.writeHead(404); res.end(); });
server.on('upgrade', (request, socket, body) => {
  if (!WebSocket.isWebSocket(request)) return;
  const ws = new WebSocket(request, socket, body);
  ws.on('message', (event) => ws.send(event.data));
});
server.listen(Number(process.argv[2]), '127.0.0.1');
