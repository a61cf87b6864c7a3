// Where the Linux sensor backend looks for industrial-I/O devices.
#pragma once

// The directory whose entries are the devices; null restores the system's,
// /sys/bus/iio/devices. A started sensor keeps the device it found.
void vexSensorIioSetRoot(const char *path);
