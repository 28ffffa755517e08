// The WS-Discovery peer of bench_discovery: the npm "onvif" package's
// Discovery.probe (one Probe, replies gathered for 5 s, no service-address
// check). Arguments: the folder holding node_modules, the interface to probe
// on. Prints the number of devices found and the seconds to its callback.
'use strict';
const path = require('path');
const [modules, device] = process.argv.slice(2);
const { Discovery } = require(path.join(modules, 'node_modules', 'onvif'));

const start = process.hrtime.bigint();
Discovery.probe({ timeout: 5000, resolve: false, device }, (err, cams) => {
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  process.stdout.write((cams || []).length + ' ' + seconds.toFixed(3) + '\n');
});
