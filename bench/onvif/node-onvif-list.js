// Lists an ONVIF fleet the way node-onvif does: one startProbe() with its default wait, then,
// for every device found, all at once, the device's init() (clock, capabilities, information,
// media profiles) as its own examples do. Prints one JSON line: how many it found and read
// whole (with their serial number), and when (ms from its own start, so Node's start-up is left
// out).
//   node node-onvif-list.js --user U --password P
'use strict';
const onvif = require('node-onvif');

const start = process.hrtime.bigint();
const elapsed = () => Number(process.hrtime.bigint() - start) / 1e6;
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const say = (found, serials, discoveredMs) => {
    process.stdout.write(JSON.stringify({
        found, discoveredMs, read: serials.size, completeMs: elapsed(),
    }) + '\n');
    process.exit(0);
};

onvif.startProbe().then(async (found) => {
    const discoveredMs = elapsed();
    const reads = found.map(async (info) => {
        const device = new onvif.OnvifDevice({ xaddr: info.xaddrs[0], user: args.user, pass: args.password });
        try {
            await device.init();
            return device.getInformation().SerialNumber || null;
        } catch (err) {
            return null;
        }
    });
    say(found.length, new Set((await Promise.all(reads)).filter(Boolean)), discoveredMs);
}).catch(() => say(0, new Set(), elapsed()));
