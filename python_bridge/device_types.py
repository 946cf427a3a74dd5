"""Vendor knowledge of the bridge scripts, kept as tables.

DEVICE_TYPE_RULES turns the free text a user typed as a device's type into a netmiko
device type; it is the same table the dashboard applies before a backup or a restore, so
the batch run and the connection test (which receive the text as stored) end on the same
type. CONFIG_COMMANDS names the commands that list the running and the saved
configuration where a platform does not use the IOS words.
"""

# (groups, excluded, result): the lower-cased text must contain one entry of every group
# and none of `excluded`. The first rule that holds wins; the order matters.
DEVICE_TYPE_RULES = [
    ((("cisco",), ("xe", "iosxe")), (), "cisco_xe"),
    ((("cisco",), ("xr", "iosxr")), (), "cisco_xr"),
    ((("cisco",), ("nxos", "nexus")), (), "cisco_nxos"),
    ((("cisco",), ("asa",)), (), "cisco_asa"),
    ((("cisco",), ("ftd",)), (), "cisco_ftd"),
    ((("cisco",), ("wlc", "wireless")), (), "cisco_wlc"),
    ((("cisco",), ("s300", "s200")), (), "cisco_s300"),
    ((("cisco",), ("tp", "sg")), (), "cisco_tp"),
    ((("cisco",),), (), "cisco_ios"),
    ((("arista", "eos"),), (), "arista_eos"),
    ((("juniper",), ("screenos",)), (), "juniper_screenos"),
    ((("juniper", "junos"),), (), "juniper_junos"),
    ((("paloalto", "palo", "panos"),), (), "paloalto_panos"),
    ((("checkpoint", "gaia"),), (), "checkpoint_gaia"),
    ((("aruba",), ("procurve",)), (), "aruba_procurve"),
    ((("aruba",), ("aoscx",)), (), "aruba_aoscx"),
    ((("aruba",), ("osswitch",)), (), "aruba_osswitch"),
    ((("aruba",),), ("os",), "aruba_os"),
    ((("hp",), ("comware",)), (), "hp_comware"),
    ((("hp", "procurve"),), (), "hp_procurve"),
    ((("dell",), ("os10",)), (), "dell_os10"),
    ((("dell",), ("powerconnect", "pc")), (), "dell_powerconnect"),
    ((("dell",), ("isilon",)), (), "dell_isilon"),
    ((("dell", "force10", "ftos"),), (), "dell_force10"),
    ((("extreme",), ("ers",)), (), "extreme_ers"),
    ((("extreme",), ("exos",)), (), "extreme_exos"),
    ((("extreme",), ("netiron",)), (), "extreme_netiron"),
    ((("extreme",), ("nos",)), (), "extreme_nos"),
    ((("extreme",), ("slx",)), (), "extreme_slx"),
    ((("extreme",), ("vdx",)), (), "extreme_vdx"),
    ((("extreme",), ("vsp",)), (), "extreme_vsp"),
    ((("extreme",), ("wing",)), (), "extreme_wing"),
    ((("extreme",),), (), "extreme_exos"),
    ((("brocade",), ("fastiron",)), (), "brocade_fastiron"),
    ((("brocade",), ("netiron",)), (), "brocade_netiron"),
    ((("brocade",), ("nos", "vdx")), (), "brocade_nos"),
    ((("brocade",), ("vyos",)), (), "brocade_vyos"),
    ((("avaya",), ("ers",)), (), "avaya_ers"),
    ((("avaya",), ("vsp",)), (), "avaya_vsp"),
    ((("fortinet", "fortigate"),), (), "fortinet"),
    ((("f5", "bigip", "ltm"),), (), "f5_ltm"),
    ((("huawei",), ("smartax",)), (), "huawei_smartax"),
    ((("huawei", "vrp"),), (), "huawei"),
    ((("a10", "thunder"),), (), "a10"),
    ((("accedian",),), (), "accedian"),
    ((("alcatel",), ("aos",)), (), "alcatel_aos"),
    ((("alcatel", "nokia"), ("sros",)), (), "alcatel_sros"),
    ((("ciena", "saos"),), (), "ciena_saos"),
    ((("eltex",),), (), "eltex"),
    ((("endace",),), (), "endace"),
    ((("enterasys",),), (), "enterasys"),
    ((("ipinfusion", "ocnos"),), (), "ipinfusion_ocnos"),
    ((("mellanox", "mlnx"),), (), "mellanox"),
    ((("mrv", "optiswitch"),), (), "mrv_optiswitch"),
    ((("netapp", "cdot", "ontap"),), (), "netapp_cdot"),
    ((("ovs", "openvswitch"),), (), "ovs_linux"),
    ((("pluribus",),), (), "pluribus"),
    ((("quanta",),), (), "quanta_mesh"),
    ((("rad", "etx"),), (), "rad_etx"),
    ((("ruckus",),), (), "ruckus_fastiron"),
    ((("ubiquiti",), ("edgeswitch",)), (), "ubiquiti_edgeswitch"),
    ((("ubiquiti",),), (), "ubiquiti_edge"),
    ((("vyatta", "vyos"),), (), "vyos"),
    ((("linux",),), (), "linux"),
    ((("terminal",), ("server",)), (), "terminal_server"),
]
DEFAULT_DEVICE_TYPE = "cisco_ios"


def map_device_type(text):
    """The netmiko device type for a user's device-type text."""
    low = text.lower()
    for groups, excluded, result in DEVICE_TYPE_RULES:
        if all(any(s in low for s in group) for group in groups) \
                and not any(s in low for s in excluded):
            return result
    return DEFAULT_DEVICE_TYPE


# netmiko device type prefix -> (running command, saved command). The longest matching
# prefix wins; platforms without a separate saved configuration list the active one twice.
CONFIG_COMMANDS = {
    "": ("show running-config", "show startup-config"),
    "hp_procurve": ("show running-config", "show config"),
    "aruba_procurve": ("show running-config", "show config"),
    "hp_comware": ("display current-configuration", "display saved-configuration"),
    "huawei": ("display current-configuration", "display saved-configuration"),
    "juniper": ("show configuration | display set", "show configuration | display set"),
    "cisco_xr": ("show running-config", "show running-config"),
    "vyos": ("show configuration commands", "show configuration commands"),
    "brocade_vyos": ("show configuration commands", "show configuration commands"),
    "paloalto_panos": ("show config running", "show config running"),
    "fortinet": ("show", "show"),
    "checkpoint_gaia": ("show configuration", "show configuration"),
    "extreme_exos": ("show configuration", "show configuration"),
    "alcatel_sros": ("admin display-config", "admin display-config"),
    "alcatel_aos": ("show configuration snapshot", "show configuration snapshot"),
    "enterasys": ("show config", "show config"),
}


def config_command(device_type, which):
    """The command that lists the "running" or the "startup" configuration."""
    prefix = max((p for p in CONFIG_COMMANDS if device_type.startswith(p)), key=len)
    running, saved = CONFIG_COMMANDS[prefix]
    return running if which == "running" else saved
