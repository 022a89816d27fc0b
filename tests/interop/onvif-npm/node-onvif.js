// Drives node-onvif against the simulator's ONVIF devices: discovery by its own WS-Discovery
// probes, then each device's init() (clock, capabilities, information, media profiles, stream
// and snapshot addresses) and a read of its network interfaces.
// Prints one JSON object per line; the test reads them.
//   node node-onvif.js --user U --password P [--wait MS]
'use strict';
const onvif = require('node-onvif');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const say = (object) => process.stdout.write(JSON.stringify(object) + '\n');

// The client listens 3 s for answers; the simulator's come within half a second of each probe.
onvif._DISCOVERY_WAIT = Number(args.wait || 1500);

onvif.startProbe().then(async (found) => {
    say({ event: 'found', count: found.length });
    for (const info of found) {
        const device = new onvif.OnvifDevice({ xaddr: info.xaddrs[0], user: args.user, pass: args.password });
        try {
            await device.init();
        } catch (err) {
            say({ event: 'init-error', urn: info.urn, error: String(err) });
            continue;
        }
        const information = device.getInformation();
        const profile = device.getCurrentProfile();
        let address = null;
        try {
            const reply = await device.services.device.getNetworkInterfaces();
            const iface = reply.data.GetNetworkInterfacesResponse.NetworkInterfaces;
            address = iface.IPv4.Config.Manual.Address;
        } catch (err) {
            say({ event: 'read-error', urn: info.urn, error: String(err) });
        }
        say({
            event: 'device', urn: info.urn, name: info.name, hardware: info.hardware,
            serialNumber: information.SerialNumber, model: information.Model,
            stream: profile ? profile.stream.rtsp : null, snapshot: profile ? profile.snapshot : null,
            address,
        });
    }
    say({ event: 'done' });
}).catch((err) => {
    say({ event: 'error', error: String(err) });
    process.exit(1);
});
