#!/usr/bin/env python3
"""Reads the application manifest and the version information back from a Windows program.

    check-resources.py PROGRAM.exe VERSION PRODUCT_NAME FILE_DESCRIPTION

Fails (status 1, with the reason) unless the manifest asks for asInvoker, names Windows 7, 8, 8.1
and 10 and 11 as supported and declares the program long-path aware, and the version information holds the
product name, the file description and VERSION (as text and in the fixed numeric part).
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24
SUPPORTED_SYSTEMS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def resources(image):
    """{type id: bytes of the first resource of that type} from the PE file's resource section."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise ValueError("not a 64-bit program")
    root_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", image, optional + optional_size + 40 * k) for k in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw in table:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    if root_rva == 0:
        return {}
    root = offset(root_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, root + directory)
        return [struct.unpack_from("<II", image, root + directory + 16 + 8 * k) for k in range(named + numbered)]

    found = {}
    for type_id, below in entries(0):
        node = below
        while node & 0x80000000:  # down through the name and the language to the first leaf
            node = entries(node & 0x7FFFFFFF)[0][1]
        data_rva, size = struct.unpack_from("<II", image, root + node)
        found[type_id] = image[offset(data_rva):offset(data_rva) + size]
    return found


def version_blocks(data, at=0):
    """Walks a VS_VERSIONINFO block: yields (key, value) for every block below and at `at`."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if text else value_length
    value = data[value_at:value_at + value_size]
    yield key, value.decode("utf-16-le").rstrip("\0") if text else value
    child = (value_at + value_size + 3) & ~3
    while child < end:
        yield from version_blocks(data, child)
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3


def check(program, version, product, description):
    with open(program, "rb") as f:
        found = resources(f.read())
    problems = []
    if RT_MANIFEST not in found:
        problems.append("no application manifest")
    else:
        manifest = ElementTree.fromstring(found[RT_MANIFEST])
        levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("}requestedExecutionLevel")]
        systems = [e.get("Id") for e in manifest.iter() if e.tag.endswith("}supportedOS")]
        long_paths = [e.text for e in manifest.iter() if e.tag.endswith("}longPathAware")]
        if levels != ["asInvoker"]:
            problems.append(f"execution level {levels}, not asInvoker")
        for system, name in SUPPORTED_SYSTEMS.items():
            if system not in systems:
                problems.append(f"supportedOS {systems} lacks {name}")
        if long_paths != ["true"]:
            problems.append(f"longPathAware {long_paths}")
    if RT_VERSION not in found:
        problems.append("no version information")
    else:
        blocks = list(version_blocks(found[RT_VERSION]))
        texts = {key: value for key, value in blocks if isinstance(value, str)}
        expected = {"ProductName": product, "FileDescription": description, "ProductVersion": version,
                    "FileVersion": version}
        for key, value in expected.items():
            if texts.get(key) != value:
                problems.append(f"{key} is {texts.get(key)!r}, not {value!r}")
        fixed = blocks[0][1]
        numbers = struct.unpack_from("<4xI4HI4H", fixed)[1:5]  # after the signature and structure version
        file_version = ".".join(map(str, (numbers[1], numbers[0], numbers[3], numbers[2])))
        if file_version != version + ".0":
            problems.append(f"fixed file version {file_version}, not {version}.0")
    for problem in problems:
        print(f"{program}: {problem}")
    if not problems:
        print(f"{program}: manifest and version information as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(check(*sys.argv[1:5]))
