"""The configuration text of a simulated device and how configuration-mode lines change it.

The text is kept as blocks: a top-level line (no leading blank) with the indented lines
under it. Untouched blocks are written back exactly as they were read, so a test's
configuration comes back byte for byte until a session changes it. The merge rules are
deliberately simple and are described at the top of ssh_device.py; the tables below are
the whole of the device's "knowledge" of the command set.
"""

# Top-level commands that open a sub-mode, longest first, with the prompt suffix IOS shows.
SECTION_MODES = [
    ("spanning-tree mst configuration", "config-mst"),
    ("ip access-list standard", "config-std-nacl"),
    ("ip access-list extended", "config-ext-nacl"),
    ("ip dhcp pool", "dhcp-config"),
    ("key chain", "config-keychain"),
    ("interface", "config-if"),
    ("router", "config-router"),
    ("line", "config-line"),
    ("vlan", "config-vlan"),
    ("class-map", "config-cmap"),
    ("policy-map", "config-pmap"),
    ("route-map", "config-route-map"),
    ("archive", "config-archive"),
]

# Commands that only exist at the top level: an unindented one typed in a sub-mode leaves it.
GLOBAL_KEYWORDS = [
    "hostname", "service", "logging", "snmp-server", "ntp", "username", "enable", "aaa",
    "spanning-tree", "vtp", "banner", "boot", "clock", "access-list", "crypto", "version",
    "ip route", "ip domain-name", "ip domain", "ip name-server", "ip default-gateway",
    "ip http", "ip ssh", "ip scp", "ip routing", "ipv6 route", "ipv6 unicast-routing",
]

# Commands that hold one value: a new line with the same key replaces the old one.
TOP_REPLACE_KEYS = [
    "hostname", "ip domain-name", "ip domain name", "enable secret", "enable password",
    "clock timezone", "ip default-gateway", "snmp-server location", "snmp-server contact",
    "banner motd", "banner login", "version",
]
CHILD_REPLACE_KEYS = [
    "description", "ip address", "switchport mode", "switchport access vlan",
    "switchport trunk native vlan", "switchport trunk allowed vlan", "speed", "duplex", "mtu",
    "bandwidth", "encapsulation", "exec-timeout", "transport input", "password", "name",
    "router-id",
]


def normalize(line):
    """A command with its blanks collapsed, for comparing lines."""
    return " ".join(line.split())


def _has_key(line, key):
    return line == key or line.startswith(key + " ")


def _longest_key(line, keys):
    found = [k for k in keys if _has_key(line, k)]
    return max(found, key=len) if found else None


def section_mode(line):
    """The prompt suffix of the sub-mode that `line` opens, or None."""
    line = normalize(line)
    for prefix, mode in SECTION_MODES:
        if _has_key(line, prefix):
            return mode
    return None


def is_global_command(line):
    """True when an unindented `line` typed in a sub-mode belongs to the top level."""
    line = normalize(line)
    if line.startswith("no "):
        line = line[3:]
    return section_mode(line) is not None or _longest_key(line, GLOBAL_KEYWORDS) is not None


class ConfigText:
    """A configuration as blocks; `text()` renders it back."""

    def __init__(self, text):
        self.trailing_newline = text.endswith("\n") or not text
        self.blocks = []  # each: [header or None, [child lines]]
        for raw in text.splitlines():
            if raw[:1] in (" ", "\t") and self.blocks:
                self.blocks[-1][1].append(raw)
            elif raw[:1] in (" ", "\t"):
                self.blocks.append([None, [raw]])
            else:
                self.blocks.append([raw, []])

    def text(self):
        lines = []
        for header, children in self.blocks:
            if header is not None:
                lines.append(header)
            lines.extend(children)
        if not lines:
            return ""
        return "\n".join(lines) + ("\n" if self.trailing_newline else "")

    def find(self, header):
        want = normalize(header)
        for block in self.blocks:
            if block[0] is not None and normalize(block[0]) == want:
                return block
        return None

    def has_children(self, header):
        block = self.find(header)
        return bool(block and block[1])

    def _insert(self, block):
        # New blocks go before the closing "end" line, as IOS lists them.
        pos = len(self.blocks)
        for i in range(len(self.blocks) - 1, -1, -1):
            if self.blocks[i][0] is not None and normalize(self.blocks[i][0]) == "end":
                pos = i
                break
        self.blocks.insert(pos, block)
        return block

    def open_section(self, header):
        """The block of `header`, created when missing (existing lines are kept: a merge)."""
        return self.find(header) or self._insert([normalize(header), []])

    def apply_global(self, line):
        line = normalize(line)
        if line.startswith("no "):
            target = line[3:]
            self.blocks = [b for b in self.blocks
                           if b[0] is None
                           or not (normalize(b[0]) == target
                                   or (not b[1] and normalize(b[0]).startswith(target + " ")))]
            return
        if self.find(line):
            return
        key = _longest_key(line, TOP_REPLACE_KEYS)
        if key:
            for block in self.blocks:
                if block[0] is not None and not block[1] and _has_key(normalize(block[0]), key):
                    block[0] = line
                    return
        self._insert([line, []])

    def apply_child(self, header, line):
        block = self.open_section(header)
        line = normalize(line)
        children = block[1]
        if line.startswith("no "):
            target = line[3:]
            block[1] = [c for c in children if not _has_key(normalize(c), target)]
            return
        if any(normalize(c) == line for c in children):
            return
        key = _longest_key(line, CHILD_REPLACE_KEYS)
        if key:
            for i, child in enumerate(children):
                if _has_key(normalize(child), key):
                    children[i] = " " + line
                    return
        children.append(" " + line)

    def set_banner(self, kind, lines):
        """Replaces the banner of `kind` (its opening line, text lines and closing line, all
        top-level) by `lines`, in place, or adds it before "end"."""
        blocks = self.blocks
        for i, (header, _) in enumerate(blocks):
            words = normalize(header or "").split()
            if len(words) >= 3 and words[:2] == ["banner", kind]:
                delim = words[2][0]
                end = i
                rest = " ".join(words[2:])[1:]
                if delim not in rest:
                    end = next((j for j in range(i + 1, len(blocks))
                                if delim in (blocks[j][0] or "")), len(blocks) - 1)
                del blocks[i:end + 1]
                blocks[i:i] = [[ln, []] for ln in lines]
                return
        for ln in lines:
            self._insert([ln, []])
