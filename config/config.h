// Configuration queries. Until configuration files are read, every key reads
// as missing, so each caller gets its default.
#pragma once

#include <cstdint>

#include "vex/types.h"

vexResult vexConfigGetIntVEX(const char *key, int32_t *result);
vexResult vexConfigGetStringVEX(const char *key, char *result);
int32_t vexConfigGet(const char *key, int32_t defaultValue);
vexBool vexConfigGetBool(const char *key, vexBool defaultValue);
// The first of [group1] key and [group2] key that exists (and is an integer).
vexResult vexConfigGetString2(const char *group1, const char *group2, const char *key, char *result);
vexResult vexConfigGetInt2(const char *group1, const char *group2, const char *key, int32_t *result);

// Until the store exists, tests set integer keys of group "vex" here.
void vexConfigStandinSetInt(const char *key, int32_t value);
void vexConfigStandinClear();
