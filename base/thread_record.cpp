// The calling thread's record pointers, and the module mask.
#include "base/modules_state.h"
#include "base/thread_record.h"

thread_local vexThreadRecords t_vexThreadRecords;
std::atomic<uint32_t> g_vexInitialisedModules{0};
