#!/usr/bin/env python3
"""Checks the resources of a Windows program of the project.

usage: check_resources.py RESOURCES.res STRINGS.def [VERSION]

RESOURCES.res is the program's resource section as windres writes it
(windres -i program.exe -O res -o RESOURCES.res). Checked: the string table
holds exactly the entries of strings.def, byte for byte (the C literals are
decoded here, independently of the build's own conversion); there is an icon
group whose images are all present; a version block, whose file and product
versions are VERSION (as 1.2.3, the package's; the block says 1.2.3.0) when
given; and a manifest that asks for version 6.0.0.0 of the common controls.
Prints one line per problem and exits 1 when there is any.
"""
import ast
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24


def read_id(data, pos):
    """A type or name field: an ordinal (0xFFFF, number) or a UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def read_resources(path):
    """(type, name, language) -> data, from a .res file."""
    data = open(path, "rb").read()
    resources, pos = {}, 0
    while pos + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, pos)
        kind, after = read_id(data, pos + 8)
        name, after = read_id(data, after)
        after = (after + 3) & ~3
        _, _, language = struct.unpack_from("<IHH", data, after)
        body = data[pos + header_size:pos + header_size + size]
        if size or kind != 0:
            resources[(kind, name, language)] = body
        pos = (pos + header_size + size + 3) & ~3
    return resources


def expected_strings(def_path):
    entries = {}
    pattern = re.compile(r'^PV_STRING\((\d+),\s*(\w+),\s*("(?:[^"\\]|\\.)*")\)\s*$')
    for line in open(def_path, encoding="ascii"):
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        match = pattern.match(line)
        if not match:
            raise SystemExit(f"strings.def: cannot read line: {line}")
        entries[int(match.group(1))] = ast.literal_eval(match.group(3))
    return entries


def string_table(resources):
    """id -> text of every non-empty string in the RT_STRING blocks."""
    table = {}
    for (kind, block, _), data in resources.items():
        if kind != RT_STRING:
            continue
        pos = 0
        for index in range(16):
            (count,) = struct.unpack_from("<H", data, pos)
            text = data[pos + 2:pos + 2 + 2 * count].decode("utf-16-le")
            pos += 2 + 2 * count
            if count:
                table[(block - 1) * 16 + index] = text
    return table


def icon_image_size(image):
    """The bytes an icon image of its header's kind holds: the header, the
    palette (images of up to 8 bits a pixel), the colour rows and the mask
    rows, each row a whole number of 32-bit words. None for a kind of image
    icons are not."""
    _, width, double_height, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    (colours_used,) = struct.unpack_from("<I", image, 32)
    if planes != 1 or bits not in (1, 4, 8, 24, 32) or compression != 0 or width <= 0 or double_height <= 0:
        return None
    palette = (colours_used or 1 << bits) if bits <= 8 else 0
    height = double_height // 2
    colour_row = (width * bits + 31) // 32 * 4
    mask_row = (width + 31) // 32 * 4
    return 40 + 4 * palette + (colour_row + mask_row) * height


def check_icons(resources, problems):
    groups = [data for (kind, _, _), data in resources.items() if kind == RT_GROUP_ICON]
    if not groups:
        problems.append("no icon group")
    images = {name: data for (kind, name, _), data in resources.items() if kind == RT_ICON}
    for data in groups:
        _, group_type, count = struct.unpack_from("<HHH", data, 0)
        if group_type != 1 or count == 0:
            problems.append("icon group is not an icon list")
        for index in range(count):
            width, height, _, _, _, bits, size, image_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * index)
            image = images.get(image_id)
            if image is None or len(image) != size:
                problems.append(f"icon image {image_id} missing or of the wrong size")
                continue
            header_size, image_width, image_height, _, image_bits = struct.unpack_from("<IiiHH", image, 0)
            if header_size != 40 or image_width != (width or 256) or image_height != 2 * (height or 256):
                problems.append(f"icon image {image_id} does not match its group entry")
            elif image_bits != bits or icon_image_size(image) != len(image):
                problems.append(f"icon image {image_id} is not a {bits}-bit image with its palette and mask")


def check_manifest(resources, problems):
    manifests = [data for (kind, name, _), data in resources.items() if kind == RT_MANIFEST and name == 1]
    if not manifests:
        problems.append("no program manifest (type 24, id 1)")
        return
    root = ElementTree.fromstring(manifests[0])
    ns = {"asm": "urn:schemas-microsoft-com:asm.v1"}
    wanted = [identity for identity in root.findall("asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", ns)
              if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    if not wanted or wanted[0].get("version") != "6.0.0.0":
        problems.append("manifest does not ask for Microsoft.Windows.Common-Controls 6.0.0.0")
    elif wanted[0].get("publicKeyToken") != "6595b64144ccf1df":
        problems.append("manifest names the common controls with another public key token")


def check_version(resources, version, problems):
    """The fixed part of the version block (VS_FIXEDFILEINFO) against x.y.z."""
    blocks = [data for (kind, _, _), data in resources.items() if kind == RT_VERSION]
    if not blocks:
        problems.append("no version block")
        return
    start = blocks[0].find(struct.pack("<I", 0xFEEF04BD))
    if start < 0:
        problems.append("the version block has no fixed file information")
        return
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", blocks[0], start + 8)
    wanted = [int(part) for part in version.split(".")] + [0]
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        found = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if found != wanted:
            problems.append(f"{what} version {'.'.join(map(str, found))}, wanted {'.'.join(map(str, wanted))}")


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    resources = read_resources(sys.argv[1])
    expected = expected_strings(sys.argv[2])
    problems = []
    actual = string_table(resources)
    for number in sorted(set(expected) | set(actual)):
        if number not in actual:
            problems.append(f"string {number} missing")
        elif number not in expected:
            problems.append(f"string {number} is not in strings.def: {actual[number]!r}")
        elif actual[number] != expected[number]:
            problems.append(f"string {number} is {actual[number]!r}, wanted {expected[number]!r}")
    check_icons(resources, problems)
    if len(sys.argv) == 4:
        check_version(resources, sys.argv[3], problems)
    elif not any(kind == RT_VERSION for kind, _, _ in resources):
        problems.append("no version block")
    check_manifest(resources, problems)
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    if problems:
        return 1
    print(f"{sys.argv[1]}: {len(actual)} strings as in strings.def, icon, version block, manifest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
