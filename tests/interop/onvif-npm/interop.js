// Drives the npm onvif client against the simulator's ONVIF devices: discovery by its own
// WS-Discovery probe, then, logged in, GetDeviceInformation and GetNetworkInterfaces of each
// device, the client's own log-in (connect()) and a stream address, and SetNetworkInterfaces
// (and SystemReboot) on the one named by --move.
// Prints one JSON object per line; the test reads them.
//   node interop.js --user U --password P [--timeout MS] [--move URN --to ADDR --prefix N]
'use strict';
const onvif = require('onvif');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const say = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const call = (cam, name, ...rest) => new Promise((resolve) => {
    cam[name](...rest, (err, data) => resolve({ err, data }));
});

onvif.Discovery.on('error', (err) => say({ event: 'discovery-error', error: String(err) }));
onvif.Discovery.probe({ timeout: Number(args.timeout || 3000), resolve: false }, async (err, found) => {
    if (err && !found) { say({ event: 'error', error: String(err) }); process.exit(1); }
    const devices = found.map((match) => {
        const probeMatch = match.probeMatches.probeMatch;
        const xaddr = new URL(String(probeMatch.XAddrs).split(' ')[0]);
        return { urn: probeMatch.endpointReference.address, xaddr };
    });
    say({ event: 'found', count: devices.length });
    for (const device of devices) {
        const cam = new onvif.Cam({
            hostname: device.xaddr.hostname, port: Number(device.xaddr.port || 80),
            path: device.xaddr.pathname, username: args.user, password: args.password,
            autoconnect: false, timeout: 5000,
        });
        // The client dates its UsernameToken by the device's clock, learnt here, as its own
        // connect() does first.
        const clock = await call(cam, 'getSystemDateAndTime');
        if (clock.err) say({ event: 'clock-error', urn: device.urn, error: String(clock.err) });
        // and learns where each service lives, as connect() does next.
        const capabilities = await call(cam, 'getCapabilities');
        if (capabilities.err) say({ event: 'capabilities-error', urn: device.urn, error: String(capabilities.err) });
        const info = await call(cam, 'getDeviceInformation');
        const ifaces = await call(cam, 'getNetworkInterfaces');
        const first = ifaces.err ? null : ifaces.data[0];
        say({
            event: 'device', urn: device.urn, host: device.xaddr.hostname,
            infoError: info.err ? String(info.err) : null,
            serialNumber: info.err ? null : info.data.serialNumber,
            model: info.err ? null : info.data.model,
            interfacesError: ifaces.err ? String(ifaces.err) : null,
            token: first ? first.$.token : null,
            address: first ? first.IPv4.config.manual.address : null,
            prefixLength: first ? Number(first.IPv4.config.manual.prefixLength) : null,
        });
        // The client's own log-in: clock, services, then the media profiles and video sources.
        const login = new onvif.Cam({
            hostname: device.xaddr.hostname, port: Number(device.xaddr.port || 80),
            path: device.xaddr.pathname, username: args.user, password: args.password,
            autoconnect: false, timeout: 5000,
        });
        const warnings = [];
        login.on('warning', (warning) => warnings.push(String(warning)));
        const connected = await new Promise((resolve) => login.connect((err) => resolve(err)));
        const stream = connected ? { err: connected } : await call(login, 'getStreamUri', { protocol: 'RTSP' });
        say({
            event: 'login', urn: device.urn, error: connected ? String(connected) : null,
            warnings, profiles: (login.profiles || []).length,
            streamUri: stream.err ? null : stream.data.uri,
        });
        if (device.urn === args.move && first) {
            const set = await call(cam, 'setNetworkInterfaces', {
                interfaceToken: first.$.token,
                networkInterface: {
                    enabled: true,
                    IPv4: { enabled: true, DHCP: false, manual: { address: args.to, prefixLength: Number(args.prefix) } },
                },
            });
            say({ event: 'set', urn: device.urn, error: set.err ? String(set.err) : null,
                  rebootNeeded: set.err ? null : set.data.rebootNeeded });
            if (!set.err && set.data.rebootNeeded) {
                // The client takes the new address at once; a device that asks for a reboot
                // still answers on its old one until it has restarted.
                cam.hostname = device.xaddr.hostname;
                // SystemReboot belongs to the device service, but this client posts it to the
                // DeviceIO service's address, which a device without that service lacks.
                cam.uri.deviceIO = cam.uri.device;
                const reboot = await call(cam, 'systemReboot');
                say({ event: 'reboot', urn: device.urn, error: reboot.err ? String(reboot.err) : null });
            }
        }
    }
    say({ event: 'done' });
});
