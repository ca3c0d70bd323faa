#include "com_apartment.h"

#include <objbase.h>
#include <windows.h>

namespace velmora::win32 {

// Qt's Windows platform calls OleInitialize on the same thread later, which agrees with this mode.
ComApartment::ComApartment() {
    m_initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    if (m_initialized)
        CoUninitialize();
}

} // namespace velmora::win32
