// A buffer whose last byte is followed by an inaccessible page: touching a
// byte past its end faults at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#    include <windows.h>
#else
#    include <sys/mman.h>
#    include <unistd.h>
#endif

namespace zerik_test
{

class guarded_buffer
{
  public:
    explicit guarded_buffer(size_t size) : size_(size)
    {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        const size_t data_pages = (size + page_ - 1) / page_ + 1;
        mapped_ = (data_pages + 1) * page_;
#if defined(_WIN32)
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, mapped_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + data_pages * page_, page_, PAGE_NOACCESS, &old);
#else
        base_ = static_cast<uint8_t *>(
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + data_pages * page_, page_, PROT_NONE);
#endif
        data_ = base_ + data_pages * page_ - size;
    }
    ~guarded_buffer()
    {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;

    uint8_t *data()
    {
        return data_;
    }
    size_t size() const
    {
        return size_;
    }

  private:
    size_t size_;
    size_t page_ = 0;
    size_t mapped_ = 0;
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
};

} // namespace zerik_test
