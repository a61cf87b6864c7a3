// Registrations and the event queue. Events are raised on any thread, the
// OS thread included; they are queued for the threads that registered for
// them and delivered when those threads yield.
//
// Two locks, both leaves apart from one nesting (registry, then queue):
// the registry lock guards the buckets, so a raiser on another thread copies
// registrations while no application thread can free them; the queue lock
// guards the queued events. Neither is held while a callback or a completion
// runs, while memory is allocated, or while a thread is woken.
//
// Queued events wait in lanes, one per thread they are for, so that a
// dispatch takes its own thread's events without passing anyone else's.
#include <atomic>
#include <cstring>
#include <new>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/clock.h"
#include "exec/thread.h"
#include "exec/thread_platform.h"
#include "memory/memory.h"

void *(*g_vexCallbacksAllocate)(uint32_t size) = vexMallocLoader;

namespace {

struct Registration {
    int32_t device;
    int32_t callbackId;
    void *fn;
    void *specific;
    void *userData;
    uint32_t internal;
    Registration *next;
    _vexThread *thread;
};

// Shared by the queued copies of one event, so its completion runs once,
// after the last copy is delivered or dropped.
struct SharedCompletion {
    std::atomic<int32_t> left;
};

struct Queued {
    vexCallbackEvent event;
    Queued *next;
    SharedCompletion *shared;
};
// The copied data starts at byte 64 of the block (further on where pointers
// are wider than the target's).
constexpr uint32_t kQueuedHeader = sizeof(Queued) <= 64 ? 64 : (sizeof(Queued) + 15) & ~15u;
static_assert(sizeof(void *) != 4 || kQueuedHeader == 64, "the queued header is 64 bytes on the target");

// The events queued for one thread, oldest first. A lane is found by its
// thread record's address in a small table of chains. Lanes come from OS
// memory and live as long as the process: a yielding thread looks for its
// lane without taking a lock, so a lane is never freed. When its thread
// finishes, or everything is unregistered, a lane is only given up (its
// target cleared), and a thread whose record falls in the same chain takes
// it again.
struct Lane {
    std::atomic<_vexThread *> target{nullptr};  // null: free
    std::atomic<Queued *> head{nullptr};
    Queued *tail = nullptr;
    // The next lane of the chain: set before the lane is published and never
    // changed after; before that, the next of a raiser's spare lanes.
    Lane *next = nullptr;
};
constexpr uint32_t kLaneChains = 32;

struct Globals {
    Registration *buckets[kVexCallbackBuckets];
    // Changed under the queue lock, read without it too.
    std::atomic<Lane *> lanes[kLaneChains];
    std::atomic<int32_t> busyLanes;  // lanes with events queued
    vexThreadMutex_platform *queueLock;
    vexThreadMutex_platform *registryLock;
};
Globals g;

constexpr int32_t kLocalCopies = 10;

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_CALLBACKS) && g.registryLock != nullptr; }

struct Hold {
    vexThreadMutex_platform *m;
    explicit Hold(vexThreadMutex_platform *mutex) : m(mutex) { vexThreadLockAcquire_platform(m, kVexWaitForever); }
    ~Hold() { vexThreadLockRelease_platform(m); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

void erase(void *p, size_t size) {
    std::memset(p, 0xDD, size);
    vexFreeLoader(p);
}

bool matchesEvent(const Registration *r, int32_t device, int32_t callbackId, void *specific) {
    return r->device == device && r->callbackId == callbackId && (r->specific == nullptr || r->specific == specific);
}

// What a raiser or a delivery keeps of a registration: values only, so
// nothing follows a record once the registry lock is given up.
struct Copy {
    void *fn;
    void *specific;
    void *userData;
    _vexThread *thread;
    uint32_t internal;
};

// The copies of an event's registrations, on the stack up to ten.
struct CopySet {
    Copy local[kLocalCopies];
    Copy *items = local;
    int32_t count = 0;
    int32_t capacity = kLocalCopies;
    ~CopySet() {
        if (items != local) vexFreeLoader(items);
    }
};

// Counts and copies under the registry lock the registrations that match
// the event and that keep says yes to. Only more than ten need the heap,
// allocated outside the lock; false when that fails.
template <typename Keep>
bool collect(const vexCallbackEvent *e, Keep keep, CopySet *out) {
    const uint32_t b = vexCallbacksBucket(e->device, e->callbackId);
    for (;;) {
        int32_t n = 0;
        {
            Hold hold(g.registryLock);
            for (Registration *r = g.buckets[b]; r; r = r->next) {
                if (!matchesEvent(r, e->device, e->callbackId, e->specific) || !keep(r)) continue;
                if (n < out->capacity) out->items[n] = {r->fn, r->specific, r->userData, r->thread, r->internal};
                ++n;
            }
            if (n <= out->capacity) {
                out->count = n;
                return true;
            }
        }
        // More than fit: make room for a few more than seen and count again.
        auto *bigger = static_cast<Copy *>(g_vexCallbacksAllocate(static_cast<uint32_t>(sizeof(Copy)) * (n + 8)));
        if (!bigger) return false;
        if (out->items != out->local) vexFreeLoader(out->items);
        out->items = bigger;
        out->capacity = n + 8;
    }
}

void runCompletion(const vexCallbackEvent *e, SharedCompletion *shared) {
    if (shared) {
        if (shared->left.fetch_sub(1) != 1) return;
        vexFreeLoader(shared);
    }
    if (e->completionFn) e->completionFn(e->device, e->callbackId, e->data, e->specific, 0, e->completionData);
}

void freeQueued(Queued *q, bool delivered) {
    if (!delivered) runCompletion(&q->event, q->shared);
    erase(q, kQueuedHeader + static_cast<uint32_t>(q->event.dataSize));
}

// Removes, in one bucket or all, what remove says yes to; the count.
template <typename Pred>
int32_t removeWhere(int32_t bucket, Pred remove) {
    int32_t removed = 0;
    Hold hold(g.registryLock);
    const int32_t first = bucket < 0 ? 0 : bucket;
    const int32_t last = bucket < 0 ? kVexCallbackBuckets - 1 : bucket;
    for (int32_t b = first; b <= last; ++b) {
        Registration **link = &g.buckets[b];
        while (*link) {
            Registration *r = *link;
            if (remove(r)) {
                *link = r->next;
                erase(r, sizeof *r);
                ++removed;
            } else {
                link = &r->next;
            }
        }
    }
    return removed;
}

uint32_t laneChain(const _vexThread *thread) {
    // Records lie at least 8 bytes apart; the top bits of the product mix
    // all the others.
    const auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thread) >> 3);
    return (a * 2654435761u) >> 27;
}
static_assert(kLaneChains == 32, "laneChain keeps five bits");

// The lane of thread, or null. Sound without a lock, since no lane is ever
// freed; under the queue lock the answer also stays true.
Lane *findLane(const _vexThread *thread) {
    for (Lane *l = g.lanes[laneChain(thread)].load(std::memory_order_acquire); l; l = l->next)
        if (l->target.load(std::memory_order_relaxed) == thread) return l;
    return nullptr;
}

// The lane of thread, given one if it has none: a free lane of its chain,
// else the first of *spares. Null when neither is there. Queue lock held.
Lane *claimLane(_vexThread *thread, Lane **spares) {
    if (Lane *l = findLane(thread)) return l;
    std::atomic<Lane *> &chain = g.lanes[laneChain(thread)];
    for (Lane *l = chain.load(std::memory_order_relaxed); l; l = l->next) {
        if (l->target.load(std::memory_order_relaxed) == nullptr) {
            l->target.store(thread, std::memory_order_relaxed);
            return l;
        }
    }
    Lane *l = *spares;
    if (!l) return nullptr;
    *spares = l->next;
    l->next = chain.load(std::memory_order_relaxed);
    l->target.store(thread, std::memory_order_relaxed);
    chain.store(l, std::memory_order_release);
    return l;
}

// Queue lock held.
void appendToLane(Lane *l, Queued *q) {
    if (l->tail) {
        l->tail->next = q;
    } else {
        l->head.store(q, std::memory_order_release);
        g.busyLanes.fetch_add(1, std::memory_order_release);
    }
    l->tail = q;
}

// Empties the lane; its events, oldest first (last in *lastOut when given).
// Queue lock held.
Queued *takeLane(Lane *l, Queued **lastOut = nullptr) {
    Queued *first = l->head.load(std::memory_order_relaxed);
    if (lastOut) *lastOut = l->tail;
    if (first) {
        l->head.store(nullptr, std::memory_order_relaxed);
        l->tail = nullptr;
        g.busyLanes.fetch_sub(1, std::memory_order_relaxed);
    }
    return first;
}

// Adds count fresh lanes to *spares; false when OS memory runs out (those
// made so far stay there for the caller to free).
bool makeSpareLanes(int32_t count, Lane **spares) {
    for (int32_t i = 0; i < count; ++i) {
        void *mem = vexMallocOS(static_cast<int32_t>(sizeof(Lane)), 0);
        if (!mem) return false;
        Lane *l = new (mem) Lane;
        l->next = *spares;
        *spares = l;
    }
    return true;
}

void freeSpareLanes(Lane *spares) {
    while (spares) {
        Lane *next = spares->next;
        vexFreeOS(spares);
        spares = next;
    }
}

// Frees taken events, none of them delivered (their completions run).
void dropList(Queued *taken) {
    while (taken) {
        Queued *next = taken->next;
        freeQueued(taken, false);
        taken = next;
    }
}

// Events a dispatch has taken from its lane and not yet delivered: a
// callback that ends its thread leaves them here for the thread's end.
thread_local Queued *t_pending;

// Who may remove a registration: its owner, or anyone for an unowned
// application one; runtime code without a thread record removes anything.
// An application never removes the runtime's own registrations.
bool callerMayRemove(const Registration *r, _vexThread *self) {
    if (!self) return true;
    if (r->internal) return false;
    return r->thread == self || r->thread == nullptr;
}

int32_t doRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *userData, bool unique,
                   void *specific, bool internal, _vexThread *thread) {
    // Compared unsigned: a negative number is out of range too.
    if (!fn || static_cast<uint32_t>(callbackId) >= static_cast<uint32_t>(maxCallbackId)) {
        vexErrorSet_internal(static_cast<uint32_t>(device), VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (!moduleUp()) return 1;
    // Allocated before the lock is taken: a failing allocation may report.
    auto *rec = static_cast<Registration *>(g_vexCallbacksAllocate(sizeof(Registration)));
    if (!rec) return 1;
    *rec = {device, callbackId, fn, specific, userData, internal ? 1u : 0u, nullptr, thread};
    const uint32_t b = vexCallbacksBucket(device, callbackId);
    int32_t refusal = 0;
    {
        Hold hold(g.registryLock);
        Registration **tail = &g.buckets[b];
        for (; *tail; tail = &(*tail)->next) {
            const Registration *r = *tail;
            if (r->device != device || r->callbackId != callbackId) continue;
            if (r->fn == fn && (r->specific == nullptr || r->specific == specific) && (!thread || r->thread == thread))
                refusal = 1;
            else if (unique && r->specific == nullptr && refusal == 0)
                refusal = 2;
        }
        if (refusal == 0) *tail = rec;
    }
    if (refusal == 0) return 0;
    vexFreeLoader(rec);
    vexErrorSet_internal(static_cast<uint32_t>(device), VEX_ERR_ALREADY_REGISTERED, refusal == 1 ? 0 : 1);
    return 1;
}

using PlainFn = int32_t(VEX_PCS *)(void *, void *);

// One event delivered on the calling thread: to its own registrations and
// the runtime's; a thread without a record reaches only the runtime's.
// shared: the queued copy's share of the completion. The completion runs
// here on every path.
int32_t deliver(vexCallbackEvent *e, int32_t *resultOut, SharedCompletion *shared) {
    if (!moduleUp()) {
        runCompletion(e, shared);
        return 1;
    }
    _vexThread *self = vexThreadGetCurrent_internal();
    CopySet copies;
    const bool ok = collect(e, [self](const Registration *r) { return !self || r->thread == self || !r->thread; },
                            &copies);
    if (!ok || copies.count == 0) {
        vexDeviceNotifyEvent(self);
        runCompletion(e, shared);
        return 1;
    }
    if (e->flags & kVexEventOneShot) {
        for (int32_t i = 0; i < copies.count; ++i) {
            const Copy &c = copies.items[i];
            removeWhere(static_cast<int32_t>(vexCallbacksBucket(e->device, e->callbackId)), [&](const Registration *r) {
                return r->device == e->device && r->callbackId == e->callbackId && r->fn == c.fn &&
                       r->specific == c.specific && (r->thread == self || !r->thread);
            });
        }
    }
    int32_t result = 0;
    bool called = false;
    for (int32_t i = 0; i < copies.count; ++i) {
        const Copy &c = copies.items[i];
        if (c.internal) {
            result = c.specific ? reinterpret_cast<vexCallbackSpecific>(c.fn)(c.specific, e->data, c.userData)
                                : reinterpret_cast<PlainFn>(c.fn)(e->data, c.userData);
        } else {
            if (!self) continue;
            // The bracket gives up the lock, switches to the game stack and
            // keeps the thread's yield state.
            result = c.specific ? vexCallbacksCall(reinterpret_cast<vexCallbackSpecific>(c.fn), c.specific, e->data,
                                                   c.userData)
                                : vexCallbacksCall(reinterpret_cast<vexCallback>(c.fn), e->data, c.userData);
        }
        called = true;
    }
    vexDeviceNotifyEvent(self);
    if (resultOut && called) *resultOut = result;
    runCompletion(e, shared);
    return called ? 0 : 1;
}

// True while owner still has a registration for the event (registry lock held).
bool stillRegistered(const vexCallbackEvent *e, _vexThread *owner) {
    for (Registration *r = g.buckets[vexCallbacksBucket(e->device, e->callbackId)]; r; r = r->next)
        if (r->thread == owner && matchesEvent(r, e->device, e->callbackId, e->specific)) return true;
    return false;
}

}  // namespace

uint32_t vexCallbacksBucket(int32_t device, int32_t callbackId) {
    const uint32_t a = static_cast<uint32_t>(device) * 1103515245u + 12345u;
    const uint32_t b = static_cast<uint32_t>(callbackId) * 1103515245u + 12345u;
    return ((a ^ b) >> 10) & 127u;
}

vexCallbackEvent vexCallbackEventMake(int32_t device, int32_t callbackId) {
    vexCallbackEvent e{};
    e.totalSize = 24;
    e.device = device;
    e.callbackId = callbackId;
    e.timestamp = vexTimerGetMs_internal();
    return e;
}

// The two locks live as long as the process: the OS thread raises events
// while one image is torn down and the next set up, and must never take a
// lock that is being destroyed. Between images only the records go.
int32_t vexCallbacksInit() {
    if (!g.queueLock) g.queueLock = vexThreadLockCreate_platform();
    if (!g.registryLock) g.registryLock = vexThreadLockCreate_platform();
    return g.queueLock && g.registryLock ? 0 : 1;
}

void vexCallbacksTerminate() {
    if (g.registryLock) vexCallbacksUnRegisterAll();
}

int32_t vexCallbacksRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *userData,
                             bool unique) {
    return doRegister(device, maxCallbackId, callbackId, fn, userData, unique, nullptr, false,
                      vexThreadGetCurrent_internal());
}

int32_t vexCallbacksRegisterSpecific(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                     void *userData, bool unique, void *specific) {
    return doRegister(device, maxCallbackId, callbackId, fn, userData, unique, specific, false,
                      vexThreadGetCurrent_internal());
}

int32_t vexCallbacksRegisterThread(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                   void *userData, bool unique, _vexThread *thread) {
    return doRegister(device, maxCallbackId, callbackId, fn, userData, unique, nullptr, false, thread);
}

int32_t vexCallbacksRegisterInternal(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn,
                                     void *userData, bool unique) {
    return doRegister(device, maxCallbackId, callbackId, fn, userData, unique, nullptr, true, nullptr);
}

int32_t vexCallbacksUnRegister(int32_t device, int32_t maxCallbackId, int32_t callbackId, void *fn, void *specific) {
    if (!moduleUp()) return 1;
    if (callbackId == -1) {
        vexCallbacksUnRegisterDevice(device, specific);
        return 0;
    }
    if (static_cast<uint32_t>(callbackId) >= static_cast<uint32_t>(maxCallbackId)) {
        vexErrorSet_internal(static_cast<uint32_t>(device), VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    _vexThread *self = vexThreadGetCurrent_internal();
    // Any device: its registrations lie in any bucket.
    const int32_t bucket = device == -1 ? -1 : static_cast<int32_t>(vexCallbacksBucket(device, callbackId));
    const int32_t removed = removeWhere(bucket, [&](const Registration *r) {
        return r->callbackId == callbackId && (device == -1 || r->device == device) && (!fn || r->fn == fn) &&
               (!specific || r->specific == specific) && callerMayRemove(r, self);
    });
    if (removed > 0) return 0;
    vexErrorSet_internal(static_cast<uint32_t>(device), VEX_ERR_NOT_FOUND, 0);
    return 1;
}

void vexCallbacksUnRegisterDevice(int32_t device, void *specific) {
    if (!moduleUp()) return;
    _vexThread *self = vexThreadGetCurrent_internal();
    removeWhere(-1, [&](const Registration *r) {
        return (device == -1 || r->device == device) && (!specific || r->specific == specific) &&
               callerMayRemove(r, self);
    });
}

void vexCallbacksDropQueued(int32_t device, int32_t callbackId, void *specific) {
    if (!moduleUp()) return;
    auto matches = [&](const Queued *q) {
        return q->event.device == device && (callbackId == -1 || q->event.callbackId == callbackId) &&
               (!specific || q->event.specific == specific);
    };
    Queued *dropped = nullptr;
    {
        Hold hold(g.queueLock);
        for (std::atomic<Lane *> &chain : g.lanes) {
            for (Lane *l = chain.load(std::memory_order_relaxed); l; l = l->next) {
                Queued *q = takeLane(l);
                while (q) {
                    Queued *next = q->next;
                    q->next = nullptr;
                    if (matches(q)) {
                        q->next = dropped;
                        dropped = q;
                    } else {
                        appendToLane(l, q);
                    }
                    q = next;
                }
            }
        }
    }
    // What this thread's dispatch has taken and not yet delivered.
    for (Queued **p = &t_pending; *p;) {
        if (matches(*p)) {
            Queued *q = *p;
            *p = q->next;
            q->next = dropped;
            dropped = q;
        } else {
            p = &(*p)->next;
        }
    }
    dropList(dropped);
}

void vexCallbacksUnRegisterThread(_vexThread *thread) {
    if (!moduleUp() || !thread) return;
    // Its own only: the runtime's registrations outlive any one thread.
    removeWhere(-1, [thread](const Registration *r) { return r->thread == thread; });
    Queued *taken = nullptr;
    {
        Hold hold(g.queueLock);
        if (Lane *l = findLane(thread)) {
            taken = takeLane(l);
            l->target.store(nullptr, std::memory_order_relaxed);
        }
    }
    dropList(taken);
    if (thread == vexThreadGetCurrent_internal()) {
        while (Queued *q = t_pending) {
            t_pending = q->next;
            freeQueued(q, false);
        }
    }
}

void vexCallbacksUnRegisterAll() {
    if (!g.registryLock) return;
    removeWhere(-1, [](const Registration *) { return true; });
    Queued *taken = nullptr;
    Queued **end = &taken;
    {
        Hold hold(g.queueLock);
        for (uint32_t c = 0; c < kLaneChains; ++c) {
            for (Lane *l = g.lanes[c].load(std::memory_order_relaxed); l; l = l->next) {
                Queued *last = nullptr;
                if (Queued *first = takeLane(l, &last)) {
                    *end = first;
                    end = &last->next;
                }
                l->target.store(nullptr, std::memory_order_relaxed);
            }
        }
    }
    dropList(taken);
}

bool vexCallbacksIsRegistered(int32_t device, int32_t callbackId, void *specific, _vexThread *thread) {
    if (!moduleUp()) return false;
    Hold hold(g.registryLock);
    for (Registration *r = g.buckets[vexCallbacksBucket(device, callbackId)]; r; r = r->next)
        if (matchesEvent(r, device, callbackId, specific) && (!thread || r->thread == thread)) return true;
    return false;
}

int32_t vexCallbacksEnqueueEvent(vexCallbackEvent *e) {
    if (!moduleUp() || !vexDeviceGlobals.appRunning) return 1;
    _vexThread *self = vexThreadGetCurrent_internal();
    CopySet copies;
    if (!collect(e, [](const Registration *) { return true; }, &copies)) return 1;
    if (copies.count == 0) {
        vexDeviceNotifyEvent(nullptr);
        runCompletion(e, nullptr);
        return 0;
    }
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (t && t->insideYield) {
        bool allMine = true;
        for (int32_t i = 0; i < copies.count && allMine; ++i)
            allMine = !self || copies.items[i].thread == self || (!copies.items[i].thread && copies.items[i].internal);
        if (allMine) return deliver(e, nullptr, nullptr);
    }

    // One queued copy per owning thread, the last owner first.
    _vexThread *owners[kLocalCopies];
    _vexThread **owner = owners;
    int32_t nOwners = 0;
    if (copies.count > kLocalCopies) {
        owner = static_cast<_vexThread **>(g_vexCallbacksAllocate(sizeof(_vexThread *) * copies.count));
        if (!owner) return 1;
    }
    for (int32_t i = copies.count - 1; i >= 0; --i) {
        _vexThread *th = copies.items[i].thread;
        if (!th) continue;
        bool seen = false;
        for (int32_t k = 0; k < nOwners && !seen; ++k) seen = owner[k] == th;
        if (!seen) owner[nOwners++] = th;
    }
    if (nOwners == 0) {
        // Only unowned registrations: nothing to queue.
        if (owner != owners) vexFreeLoader(owner);
        runCompletion(e, nullptr);
        return 0;
    }

    // Every copy first, so that a failing one leaves the queue as it was.
    const uint32_t size = kQueuedHeader + static_cast<uint32_t>(e->dataSize);
    Queued *blocks = nullptr;
    bool failed = e->dataSize < 0;
    SharedCompletion *shared = nullptr;
    if (!failed && e->completionFn && nOwners > 1) {
        shared = static_cast<SharedCompletion *>(g_vexCallbacksAllocate(sizeof(SharedCompletion)));
        failed = shared == nullptr;
    }
    const int64_t now = vexTimerGetMs_internal();
    for (int32_t k = 0; k < nOwners && !failed; ++k) {
        auto *q = static_cast<Queued *>(g_vexCallbacksAllocate(size));
        if (!q) {
            failed = true;
            break;
        }
        q->event = *e;
        q->event.timestamp = now;
        q->event.targetThread = owner[k];
        if (e->dataSize > 0) {
            std::memcpy(reinterpret_cast<char *>(q) + kQueuedHeader, e->data, static_cast<size_t>(e->dataSize));
            q->event.data = reinterpret_cast<char *>(q) + kQueuedHeader;
        }
        q->shared = shared;
        q->next = blocks;
        blocks = q;
    }
    if (owner != owners) vexFreeLoader(owner);
    // A lane for every owner that has none yet; usually none is needed.
    Lane *spares = nullptr;
    if (!failed) {
        int32_t missing = 0;
        for (Queued *q = blocks; q; q = q->next) missing += findLane(q->event.targetThread) ? 0 : 1;
        failed = !makeSpareLanes(missing, &spares);
    }
    auto refuse = [&] {
        while (blocks) {
            Queued *next = blocks->next;
            vexFreeLoader(blocks);
            blocks = next;
        }
        vexFreeLoader(shared);
        freeSpareLanes(spares);
        return 1;
    };
    if (failed) return refuse();

    // Appended while the registry is held: a thread that finishes meanwhile
    // has either lost its registrations already (its copy is dropped here)
    // or will find its copy in its lane when it clears it.
    _vexThread *woken[kLocalCopies];
    int32_t nWoken = 0;
    Queued *dropped = nullptr;
    int32_t kept = 0;
    for (;;) {
        int32_t shortBy = 0;
        {
            Hold registry(g.registryLock);
            Hold queue(g.queueLock);
            // A lane may have been given up since the count above: enough
            // spares for every owner without one, or none is claimed.
            int32_t spareCount = 0, missing = 0;
            for (Lane *l = spares; l; l = l->next) ++spareCount;
            for (Queued *q = blocks; q; q = q->next) missing += findLane(q->event.targetThread) ? 0 : 1;
            shortBy = missing - spareCount;
            if (shortBy <= 0) {
                for (Queued *q = blocks; q;) {
                    Queued *next = q->next;
                    q->next = nullptr;
                    _vexThread *target = q->event.targetThread;
                    if (stillRegistered(&q->event, target)) {
                        // Who to wake, read before another thread can take the block.
                        if (nWoken < kLocalCopies) woken[nWoken++] = target;
                        appendToLane(claimLane(target, &spares), q);
                        ++kept;
                    } else {
                        q->next = dropped;
                        dropped = q;
                    }
                    q = next;
                }
                blocks = nullptr;
                if (shared) shared->left.store(kept + (dropped ? 1 : 0));
                if (kept > kLocalCopies) nWoken = -1;
                break;
            }
        }
        if (!makeSpareLanes(shortBy, &spares)) return refuse();
    }
    freeSpareLanes(spares);
    if (dropped) {
        // One share of the completion for all of them, or the whole of it
        // when nothing was queued.
        while (dropped) {
            Queued *next = dropped->next;
            erase(dropped, size);
            dropped = next;
        }
        runCompletion(e, shared);
    }
    if (nWoken < 0) {
        vexDeviceNotifyEvent(reinterpret_cast<_vexThread *>(static_cast<intptr_t>(-1)));
    } else {
        for (int32_t k = 0; k < nWoken; ++k) vexDeviceNotifyEvent(woken[k]);
    }
    return 0;
}

int32_t vexCallbacksEnqueue(int32_t device, int32_t callbackId, void *data, int32_t dataSize, void *specific,
                            bool oneShot, vexEventCompletion completionFn, void *completionData) {
    vexCallbackEvent e = vexCallbackEventMake(device, callbackId);
    e.data = data;
    e.dataSize = dataSize;
    e.specific = specific;
    e.completionFn = completionFn;
    e.completionData = completionData;
    e.flags = oneShot ? kVexEventOneShot : 0;
    e.totalSize = 24 + dataSize;
    return vexCallbacksEnqueueEvent(&e);
}

void vexCallbacksDispatch() {
    // Called on every yield, so nothing queued for anyone costs one load,
    // and events only for other threads a look at this thread's lane.
    if (!t_pending && g.busyLanes.load(std::memory_order_acquire) == 0) return;
    if (!moduleUp()) return;
    _vexThread *self = vexThreadGetCurrent_internal();
    if (!self) return;
    if (!t_pending) {
        Lane *lane = findLane(self);
        if (!lane || lane->head.load(std::memory_order_acquire) == nullptr) return;
        // Only what is there now: events raised meanwhile wait for the next
        // dispatch, so a fast raiser cannot keep the thread here. The lane
        // is looked for again, since it may have been given up meanwhile.
        Hold hold(g.queueLock);
        if ((lane = findLane(self))) t_pending = takeLane(lane);
    }
    // A callback that yields dispatches from the same list, in order.
    while (Queued *q = t_pending) {
        t_pending = q->next;
        deliver(&q->event, nullptr, q->shared);
        freeQueued(q, true);
    }
}

int32_t vexCallbacksNotifyEvent(vexCallbackEvent *event, int32_t *resultOut) {
    if (!moduleUp()) return 1;
    return deliver(event, resultOut, nullptr);
}
