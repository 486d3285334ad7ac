#include "FontSetUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

TFontSetUp::TFontSetUp()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: Qt reads the configuration when first asked.
    }
}

void TFontSetUp::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
