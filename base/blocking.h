// A bracket for a call that may block for as long as the outside world
// likes (a read from a terminal or an empty pipe, a write to a full one):
// other application threads keep the runtime while it waits, and a pause
// need not wait for it. The thread core provides it; any module may use it.
#pragma once

// Gives up the global lock when the caller holds it and marks the thread as
// stopped; the result goes to vexBlockingEnd, which takes the lock back
// (after a pause that began meanwhile has ended).
bool vexBlockingBegin();
void vexBlockingEnd(bool held);
