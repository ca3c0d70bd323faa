// COM for the UI thread, apartment-threaded, for the lifetime of this object.
#pragma once

namespace velmora::win32 {

class ComApartment {
  public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

  private:
    bool m_initialized = false;
};

} // namespace velmora::win32
