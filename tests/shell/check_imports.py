#!/usr/bin/env python3
"""The program imports at load time only DLLs that Windows always takes from
System32 (the KnownDLLs); every other DLL must be delay-loaded or loaded at
run time, so that a DLL planted beside the program is never picked up.
Reads the executable's import table with objdump; exits 1 naming each other
DLL.

    check_imports.py OBJDUMP PROGRAM.exe
"""
import re
import subprocess
import sys

# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of a
# Windows 10/11 x64 installation (the WOW64 and emulation entries left out).
KNOWN_DLLS = {
    "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32",
    "gdiplus", "imagehlp", "imm32", "kernel32", "msctf", "msvcrt", "normaliz",
    "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi",
    "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32",
}


def load_time_imports(objdump_text):
    """The DLL names of the import directory, in the order listed."""
    return re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", objdump_text, re.M)


def main(objdump, program):
    text = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    imports = load_time_imports(text)
    if not any(name.lower() == "kernel32.dll" for name in imports):
        print(f"{program}: no import table read (found {imports})")
        return 1
    others = [name for name in imports if name.lower().removesuffix(".dll") not in KNOWN_DLLS]
    for name in others:
        print(f"{program}: imports {name} at load time; it is not a KnownDLL")
    print(f"load-time imports: {', '.join(imports)}")
    return 1 if others else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
