#!/usr/bin/env python3
"""Writes a small seed corpus for each fuzz target: one good message of every kind it reads, good
files of each kind from tests/data for the XML loaders, and for them too the deep and wide files
that once crashed or stalled TinyXML, so that a run over the seeds keeps them fixed.

    fuzz/make_seeds.py OUTDIR     # OUTDIR/<target>/<seed>
"""
import os
import shutil
import struct
import sys

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")

XML_SEEDS = {
    "fuzz_name_table": ["config/names.xml", "config/names-comment-first.xml", "app/Config.xml"],
    "fuzz_language_texts": ["config/language.xml", "config/language-three-columns.xml",
                            "config/language-latin1.xml"],
    "fuzz_fleet_file": ["app/three-nvrs.fleet.xml", "devsim/Discovery.Xml"],
}


def hostile(root):
    """Files beyond the loaders' limits: some 40,000 levels deep, 50,000 attributes wide."""
    deep = b"<%s>" % root + b"<a>" * 40000 + b"</a>" * 40000 + b"</%s>" % root
    wide = b"<%s><e " % root + b" ".join(b"a%d='1'" % i for i in range(50000)) + b"/></%s>" % root
    return {"deep.xml": deep, "wide.xml": wide}

MAGIC, VERSION = 0x4E4C5251, 1


def message(kind, sequence, payload=b""):
    return struct.pack("<IHHII", MAGIC, VERSION, kind, sequence, len(payload)) + payload


def record():
    def iface(ip):
        return ip.ljust(16, b"\0") + b"255.0.0.0".ljust(16, b"\0") + b"\0" * 48 + bytes(range(6)) + b"\0" * 14

    body = iface(b"127.0.0.5") + iface(b"") + iface(b"")
    body += struct.pack("<HHH", 8000, 80, 554) + b"\0\0"
    body += b"0262000001".ljust(48, b"\0") + b"admin".ljust(32, b"\0") + b"12345".ljust(16, b"\0")
    body += b"IPC-T1".ljust(32, b"\0") + struct.pack("<II", 0x00030002, (2024 << 16) | (5 << 8) | 1)
    body += b"\0" * 24
    assert len(body) == 468
    return body


def block():
    entries = b""
    for i in range(10):
        name = b"SensorModel" if i == 9 else b"Param%d" % i
        entries += name.ljust(48, b"\0") + (b"IMX138" if i == 9 else b"v").ljust(256, b"\0")
    return entries


def onvif_fixture(name):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "data", "onvif", name), "rb") as f:
        return f.read()


def main(out):
    seeds = {
        "fuzz_probe_match": {
            "camera": onvif_fixture("probe-matches-camera.xml"),
            "recorder": onvif_fixture("probe-matches-recorder.xml"),
        },
        "fuzz_soap_reply": {
            "interfaces": onvif_fixture("get-network-interfaces.xml"),
            "fault": onvif_fixture("fault-not-authorized.xml"),
        },
        "fuzz_probe_reply": {
            "reply": message(2, 77, record()),
            "modify_reply": message(4, 77, struct.pack("<I", 0)),
        },
        "fuzz_session_reply": {
            "login": b"\0" + message(0x11, 1, struct.pack("<I", 0) + b"\x5a" * 80),
            "config": b"\1" + message(0x13, 2, struct.pack("<I", 0) + block()),
            "config_failure": b"\1" + message(0x13, 2, struct.pack("<I", 3)),
            "logout": b"\2" + message(0x15, 3, struct.pack("<I", 0)),
        },
        "fuzz_plan_file": {
            "plan.csv": b"SN,IP,Mask,Gateway\r\n# the lobby\n\nCAM-1, 192.0.2.50 ,255.255.255.0,192.0.2.1\n"
                        b"\"02:00:00:00:00:02\",192.0.2.10,255.255.255.0,192.0.2.1\n"
                        b"ABSENT,192.0.2.50,255.255.255.000,192.0.2.1\n",
            "swap.csv": b"CAM-1,192.0.2.11,255.255.255.0,192.0.2.1\nCAM-2,192.0.2.10,255.255.255.0,192.0.2.1",
            "quoted.csv": b"\"say \"\"hi\"\"\",192.0.2.9,255.0.0.0,192.0.2.1\n\"open,1.2.3.4\n",
            "nul.csv": b"CAM-1,192.0.2.50,255.255.255.0,192.0.2.1\nCAM\x00-2,192.0.2.51,255.255.255.0,192.0.2.1\n",
            "hostile.csv": b"=cmd|x,192.0.2.5,255.255.0.255,192.0.2.1\n"
                           b"T\x1b]0;t\x07\xc2\x9b\xe2\x80\xae\xe2\x82,192.0.2.6,255.255.255.0,192.0.2.1\n",
            "long.csv": b"x" * 1500,
        },
        "fuzz_config_block": {
            "reply": message(0x13, 2, struct.pack("<I", 0) + block()),
            "block": block(),
        },
    }
    for target, root in (("fuzz_name_table", b"Quorlin"), ("fuzz_language_texts", b"Quorlin"),
                         ("fuzz_fleet_file", b"Fleet")):
        seeds[target] = hostile(root)
    for target, files in seeds.items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(data)
    for target, paths in XML_SEEDS.items():
        for path in paths:
            shutil.copyfile(os.path.join(DATA, path), os.path.join(out, target, os.path.basename(path)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz-corpus")
