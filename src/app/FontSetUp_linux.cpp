#include "FontSetUp.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <system_error>

namespace {

// Puts the thread on the processors this process may use, but for the one
// the calling thread runs on (when there is another). A new thread otherwise
// often waits on its creator's processor until the scheduler next balances
// the load, a millisecond or more, and the start-up's own work keeps that
// processor busy meanwhile.
void keep_off_this_processor(std::thread &thread)
{
    cpu_set_t allowed;
    const int here = sched_getcpu();
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        here < 0 || !CPU_ISSET(here, &allowed))
        return;
    CPU_CLR(here, &allowed);
    pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

// Lets the thread run on every processor this process may use again.
void allow_every_processor(std::thread &thread)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

} // namespace

TFontSetUp::TFontSetUp()
{
    try {
        m_thread = std::thread([this] {
            FcInit();
            m_done.store(true, std::memory_order_release);
        });
        keep_off_this_processor(m_thread);
    } catch (const std::system_error &) {
        // No thread to spare: Qt reads the configuration when first asked.
        m_done = true;
    }
}

TFontSetUp::~TFontSetUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TFontSetUp::Wait()
{
    if (m_done.load(std::memory_order_acquire))
        return;
    // From here on the reading may use this thread's processor as well.
    allow_every_processor(m_thread);
    // Yielding, not sleeping: the reading ends within milliseconds, and a
    // thread that sleeps until it ends wakes a millisecond or more later when
    // its processor has gone idle, as a virtual machine's does. A reading
    // that takes longer (fontconfig rebuilding its caches after fonts were
    // installed) is waited for asleep.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!m_done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    if (!m_done.load(std::memory_order_acquire) && m_thread.joinable())
        m_thread.join();
}
