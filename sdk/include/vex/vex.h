/* Everything an application needs to call the runtime. */
#ifndef VEX_VEX_H
#define VEX_VEX_H

#include "vex/types.h"
#include "vex/exports.h"
#include "vex/thread.h"
#include "vex/socket.h"

#endif
