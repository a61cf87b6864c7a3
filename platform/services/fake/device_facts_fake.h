// Controls of the fake device-facts backend, for tests. The backend itself is
// vexDeviceFactsFake() in device_facts.h.
#pragma once

#include "platform/services/device_facts.h"

// read returns a copy of facts from now on.
void vexDeviceFactsFakeSet(const vexDeviceFacts &facts);

// Back to the defaults: the identity of vexDeviceFactsIdentity, 256 MiB of
// memory of which 128 MiB free, locale "en_US", time zone "UTC", and the
// locally administered hardware address 02:00:00:00:00:01.
void vexDeviceFactsFakeReset(void);
