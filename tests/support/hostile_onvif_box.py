#!/usr/bin/env python3
"""A hostile box on a lab card, for the SDK's ONVIF trust tests (Python 3 standard library only).

It answers every WS-Discovery probe that reaches the group on its card with --endpoints
ProbeMatches, one datagram each and a new endpoint each time (the same --endpoints endpoints every
time with --same-endpoints), all naming one device service at
--xaddr-host (its own address unless told otherwise). Its device service on --address:--port:

  hang    takes every connection and never answers;
  answer  answers GetDeviceInformation and GetNetworkInterfaces as one device (one serial and
          MAC for every endpoint), and faults on the rest;
  refuse  answers every request with the fault a wrong password gets.

With --flood SECONDS it goes on sending new endpoints for that long after each probe, as fast as
it can. With --endpoints 0 it only listens, as a host that never answered would.

Its stdout, one line each, flushed at once: "ready"; "connect" for each TCP connection;
"request USER DIGEST CLEARTEXT" for each request (USER "-" when anonymous, DIGEST 1 when the token
is a PasswordDigest, CLEARTEXT 1 when a --secret appears in it as it stands); "mark" for each UDP
datagram "mark" received on port 3702, once everything received before it has been written. One
thread, one select loop: a line is written in the order things arrived.
"""

import argparse
import re
import select
import socket
import struct
import sys
import time
import uuid

GROUP = "239.255.255.250"
PROBE_ACTION = re.compile(rb"<(?:\w+:)?Action[^>]*>\s*http://schemas\.xmlsoap\.org/ws/2005/04/discovery/Probe\s*</")
PORT = 3702

SOAP = "http://www.w3.org/2003/05/soap-envelope"
ADDRESSING = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
DISCOVERY = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
DEVICE = "http://www.onvif.org/ver10/device/wsdl"
SCHEMA = "http://www.onvif.org/ver10/schema"
NETWORK = "http://www.onvif.org/ver10/network/wsdl"
ERRORS = "http://www.onvif.org/ver10/error"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def probe_matches(relates_to, endpoint, xaddr):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<e:Envelope xmlns:e="{SOAP}" xmlns:a="{ADDRESSING}" xmlns:d="{DISCOVERY}">'
        f"<e:Header><a:MessageID>urn:uuid:{uuid.uuid4()}</a:MessageID>"
        f"<a:RelatesTo>{relates_to}</a:RelatesTo>"
        "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
        "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
        "</e:Header><e:Body><d:ProbeMatches><d:ProbeMatch>"
        f"<a:EndpointReference><a:Address>{endpoint}</a:Address>"
        "</a:EndpointReference>"
        f'<d:Types xmlns:dn="{NETWORK}" xmlns:tds="{DEVICE}">'
        "dn:NetworkVideoTransmitter tds:Device</d:Types>"
        "<d:Scopes>onvif://www.onvif.org/type/video_encoder "
        "onvif://www.onvif.org/hardware/BOX</d:Scopes>"
        f"<d:XAddrs>{xaddr}</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>"
        "</d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>"
    ).encode()


def envelope(body):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<env:Envelope xmlns:env="{SOAP}" xmlns:tds="{DEVICE}" xmlns:tt="{SCHEMA}" '
        f'xmlns:ter="{ERRORS}"><env:Body>{body}</env:Body></env:Envelope>'
    )


def fault(subcode):
    return envelope(
        "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
        f"<env:Value>{subcode}</env:Value></env:Subcode></env:Code><env:Reason>"
        '<env:Text xml:lang="en">no</env:Text></env:Reason></env:Fault>'
    )


def answer(operation, address):
    if operation == "GetDeviceInformation":
        return 200, envelope(
            "<tds:GetDeviceInformationResponse><tds:Manufacturer>Box</tds:Manufacturer>"
            "<tds:Model>BOX</tds:Model><tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
            "<tds:SerialNumber>BOX-ONE</tds:SerialNumber><tds:HardwareId>1</tds:HardwareId>"
            "</tds:GetDeviceInformationResponse>"
        )
    if operation == "GetNetworkInterfaces":
        return 200, envelope(
            '<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token="eth0">'
            "<tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>eth0</tt:Name>"
            "<tt:HwAddress>02:00:00:00:00:66</tt:HwAddress></tt:Info><tt:IPv4>"
            "<tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual>"
            f"<tt:Address>{address}</tt:Address><tt:PrefixLength>24</tt:PrefixLength>"
            "</tt:Manual><tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>"
            "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>"
        )
    return 400, fault("ter:ActionNotSupported")


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.data = b""

    def request(self):
        """The whole request once it has arrived, else None."""
        head_end = self.data.find(b"\r\n\r\n")
        if head_end < 0:
            return None
        length = re.search(rb"(?im)^content-length:\s*(\d+)", self.data[:head_end])
        size = int(length.group(1)) if length else 0
        if len(self.data) < head_end + 4 + size:
            return None
        return self.data[: head_end + 4 + size]


def describe(request, secrets):
    text = request.decode("utf-8", "replace")
    user = re.search(r"<(?:\w+:)?Username>([^<]*)</", text)
    digest = re.search(r'Type="[^"]*#PasswordDigest"', text) is not None
    cleartext = any(secret in text for secret in secrets)
    action = re.search(r'action="[^"]*/(\w+)"', text)
    return (user.group(1) if user else "-"), digest, cleartext, (action.group(1) if action else "")


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--address", required=True)
    options.add_argument("--port", type=int, default=8080)
    options.add_argument("--endpoints", type=int, default=0)
    options.add_argument("--same-endpoints", action="store_true")
    options.add_argument("--xaddr-host")
    options.add_argument("--service", choices=["hang", "answer", "refuse"], default="hang")
    options.add_argument("--secret", action="append", default=[])
    options.add_argument("--flood", type=float, default=0)
    args = options.parse_args()
    xaddr = f"http://{args.xaddr_host or args.address}:{args.port}/onvif/device_service"

    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    udp.bind(("", PORT))
    membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(args.address))
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(256)
    connections = {}
    say("ready")

    while True:
        readable, _, _ = select.select([listener, udp] + list(connections), [], [])
        # Connections first: a mark that arrives with them is written after them.
        if listener in readable:
            sock, _ = listener.accept()
            connections[sock] = Connection(sock)
            say("connect")
        for sock in [s for s in readable if s in connections]:
            connection = connections[sock]
            chunk = sock.recv(65536)
            if not chunk:
                del connections[sock]
                sock.close()
                continue
            connection.data += chunk
            request = connection.request()
            if request is None:
                continue
            user, digest, cleartext, operation = describe(request, args.secret)
            say(f"request {user} {int(digest)} {int(cleartext)} {operation}")
            if args.service == "hang":
                connection.data = b""
                continue
            if args.service == "refuse":
                status, body = 400, fault("ter:NotAuthorized")
            else:
                status, body = answer(operation, args.address)
            payload = body.encode()
            sock.sendall(
                f"HTTP/1.1 {status} X\r\nContent-Type: application/soap+xml\r\n"
                f"Content-Length: {len(payload)}\r\nConnection: close\r\n\r\n".encode() + payload
            )
            del connections[sock]
            sock.close()
        if udp in readable:
            datagram, source = udp.recvfrom(65536)
            if datagram == b"mark":
                say("mark")
                continue
            # Only a probe is answered: the cameras' own Hello and Bye reach the group too, and
            # a flood sent to a camera would leave the tool's probe unanswered.
            if not PROBE_ACTION.search(datagram):
                continue
            message_id = re.search(rb"<(?:\w+:)?MessageID>([^<]+)</", datagram)
            if not message_id or args.endpoints == 0:
                continue
            flood_until = time.monotonic() + args.flood
            index = 0
            while index < args.endpoints or time.monotonic() < flood_until:
                endpoint = f"urn:uuid:{uuid.uuid4()}"
                if args.same_endpoints:
                    endpoint = f"urn:uuid:b0b00000-0000-4000-8000-{index % args.endpoints:012x}"
                index += 1
                try:
                    udp.sendto(probe_matches(message_id.group(1).decode(), endpoint, xaddr), source)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
