#include "FontSetUp.h"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <system_error>

TFontSetUp::TFontSetUp()
{
    try {
        m_thread = std::thread([this] {
            FcInit();
            m_done.store(true, std::memory_order_release);
        });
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
    // Yielding, not sleeping: the reading ends within milliseconds, and a
    // thread that sleeps until it ends wakes a millisecond or more later when
    // its processor has gone idle, as a virtual machine's does.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!m_done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    if (!m_done.load(std::memory_order_acquire) && m_thread.joinable())
        m_thread.join();
}
