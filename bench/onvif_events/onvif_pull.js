// The peer of bench_onvif_events: the npm "onvif" package's own pull loop
// (Cam.on('event') subscribes a pull point and pulls, renewing after every
// answer), one Cam per camera in one Node.js process.
// Arguments: the folder holding node_modules, user, password, then device
// service URLs, one per camera. Prints "subscribed N" once every camera has
// its pull point, then "recv CAMERA WALLTIME" for every cell-motion
// notification that says IsMotion true.
'use strict';
const path = require('path');
const [modules, username, password, ...urls] = process.argv.slice(2);
const { Cam } = require(path.join(modules, 'node_modules', 'onvif'));

let subscribed = 0;
const out = (line) => process.stdout.write(line + '\n');

function isMotion(message) {
  const data = message && message.message && message.message.message && message.message.message.data;
  if (!data || !data.simpleItem) return false;
  const items = Array.isArray(data.simpleItem) ? data.simpleItem : [data.simpleItem];
  return items.some((i) => i.$ && i.$.Name === 'IsMotion' && String(i.$.Value) === 'true');
}

urls.forEach((url, index) => {
  const u = new URL(url);
  const cam = new Cam({ hostname: u.hostname, port: Number(u.port), path: u.pathname === '/' ? undefined : u.pathname,
                        username, password, timeout: 15000 }, (err) => {
    if (err) {
      out('error ' + index + ' ' + (err.message || err));
      return;
    }
    cam.on('event', (message) => {
      if (isMotion(message)) out("recv " + index + " " + ((performance.timeOrigin + performance.now()) / 1000).toFixed(6));
    });
    cam.on('eventsError', (e) => out('eventsError ' + index + ' ' + (e.message || e)));
  });
  // The loop's first step is the subscription: count a camera once its pull
  // point exists.
  const create = cam.createPullPointSubscription;
  cam.createPullPointSubscription = function (callback) {
    return create.call(this, (err, ...rest) => {
      if (!err && !cam._koravelCounted) {
        cam._koravelCounted = true;
        if (++subscribed === urls.length) out('subscribed ' + subscribed);
      }
      callback.call(this, err, ...rest);
    });
  };
});
