// Included first in every C++ file of the ThreadSanitizer build. The
// sanitizer that comes with g++ 12 does not know pthread_mutex_clocklock nor
// the read-write lock's clock waits, which libstdc++ uses for a timed lock's
// wait on the steady clock: it misses those locks and reports their unlocks
// as unlocks of unlocked mutexes. Without them libstdc++ waits through the
// calls the sanitizer knows, with the deadline read on the system clock.
#pragma once
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
