#!/usr/bin/env python3
"""Reads the import tables (plain and delay-loaded) of Windows executables and
fails, naming the DLL, for any DLL that is not part of Windows itself: a
Windows machine has no other, whatever Wine puts into its prefixes.
    check_imports.py EXE...                  every EXE imports only system DLLs
    check_imports.py --expect DLL EXE        EXE is refused, naming DLL
"""
import struct
import sys

# The DLLs of Windows 10 and later that a mingw-w64 program may import.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
    "dnsapi.dll", "dwmapi.dll", "gdi32.dll", "gdiplus.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "msimg32.dll", "msvcrt.dll", "mswsock.dll", "ncrypt.dll", "netapi32.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "powrprof.dll", "psapi.dll", "rpcrt4.dll",
    "secur32.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "ucrtbase.dll",
    "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "windowscodecs.dll", "winhttp.dll",
    "wininet.dll", "winmm.dll", "winspool.drv", "ws2_32.dll", "wtsapi32.dll",
}


def is_system(name):
    name = name.lower()
    # The API sets resolve to the system's own DLLs.
    return name in SYSTEM_DLLS or name.startswith(("api-ms-win-", "ext-ms-win-"))


def imported_dlls(path):
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        raise ValueError(f"{path}: not a Windows executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path}: no PE header")
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    sections = []
    for i in range(sections_count):
        s = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((vaddr, max(vsize, raw_size), raw_ptr))

    def offset(rva):
        for vaddr, size, raw in sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f"{path}: address {rva:#x} is in no section")

    def c_string(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii", "replace")

    names = []
    # Directory 1 is the import table (20-byte entries, the name at +12);
    # directory 13 the delay-load table (32-byte entries, the name at +4).
    for index, entry_size, name_at in ((1, 20, 12), (13, 32, 4)):
        rva, size = struct.unpack_from("<II", data, directories + 8 * index)
        if not rva or not size:
            continue
        at = offset(rva)
        while True:
            entry = data[at:at + entry_size]
            if len(entry) < entry_size or entry == b"\0" * entry_size:
                break
            names.append(c_string(struct.unpack_from("<I", entry, name_at)[0]))
            at += entry_size
    return names


def foreign(path):
    return sorted({n for n in imported_dlls(path) if not is_system(n)}, key=str.lower)


def main(argv):
    if len(argv) == 3 and argv[0] == "--expect":
        found = foreign(argv[2])
        if argv[1].lower() in (n.lower() for n in found):
            print(f"{argv[2]}: refused for {', '.join(found)}, as it should be")
            return 0
        print(f"{argv[2]}: expected to be refused for {argv[1]}, but its foreign DLLs are {found or 'none'}")
        return 1
    if not argv or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    status = 0
    for path in argv:
        found = foreign(path)
        if found:
            print(f"{path} imports DLLs that are not part of Windows: {', '.join(found)}")
            status = 1
        else:
            print(f"{path}: {', '.join(sorted(set(imported_dlls(path)), key=str.lower))}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
