// Syslog's part of removing a device: its messages and its summary row go, and the global
// statistics are counted again, inside the transaction that deletes the device.
#pragma once

namespace core {

// Subscribes syslog's clean-up to the device events; call once at start-up.
void subscribeSyslogDeviceCleanup();

}  // namespace core
