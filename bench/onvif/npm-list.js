// Lists an ONVIF fleet the way the npm onvif client does: one Discovery.probe with its default
// time-out, then, for every device found, all at once, a connection and getDeviceInformation. Prints one JSON line:
// how many it found and read, and when (ms from its own start, so Node's start-up is left out).
//   node npm-list.js --user U --password P
'use strict';
const onvif = require('onvif');

const start = process.hrtime.bigint();
const elapsed = () => Number(process.hrtime.bigint() - start) / 1e6;
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

// Datagrams it cannot parse are reported here; they do not end the probe.
onvif.Discovery.on('error', () => {});
onvif.Discovery.probe({ resolve: false }, async (err, found) => {
    const matches = found || [];
    const discoveredMs = elapsed();
    const reads = matches.map((match) => new Promise((resolve) => {
        const xaddr = new URL(String(match.probeMatches.probeMatch.XAddrs).split(' ')[0]);
        // Connected as the client's own examples do: it learns the device's clock and services,
        // then reads the device.
        new onvif.Cam({
            hostname: xaddr.hostname, port: Number(xaddr.port || 80), path: xaddr.pathname,
            username: args.user, password: args.password, timeout: 5000,
        }, function connected(error) {
            if (error) return resolve(null);
            this.getDeviceInformation((failed, info) => resolve(failed || !info ? null : info.serialNumber));
        });
    }));
    const serials = new Set((await Promise.all(reads)).filter(Boolean));
    process.stdout.write(JSON.stringify({
        found: matches.length, discoveredMs, read: serials.size, completeMs: elapsed(),
    }) + '\n');
    process.exit(0);
});
