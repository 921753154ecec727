// A buffer whose last byte is followed by inaccessible pages: touching a
// byte past its end faults at once. Its bytes start as zeros, and pages that
// are only read cost no memory, so a buffer may be gigabytes long.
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
    // `size` bytes, then at least `guard` inaccessible ones (one page or more).
    explicit guarded_buffer(size_t size, size_t guard = 1) : size_(size)
    {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        const size_t data_pages = (size + page_ - 1) / page_ + 1;
        const size_t guard_pages = (guard + page_ - 1) / page_;
        mapped_ = (data_pages + guard_pages) * page_;
        const size_t data_bytes = data_pages * page_;
#if defined(_WIN32)
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE, PAGE_NOACCESS));
        if (base_ && !VirtualAlloc(base_, data_bytes, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
        }
#else
        void *mapped =
            mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mapped);
        if (base_ && mprotect(base_, data_bytes, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, mapped_);
            base_ = nullptr;
        }
#    if defined(MADV_HUGEPAGE)
        // Reading gigabytes of zeros is quicker from the huge zero page.
        if (base_ && data_bytes >= (size_t{64} << 20))
            madvise(base_, data_bytes, MADV_HUGEPAGE);
#    endif
#endif
        data_ = base_ ? base_ + data_bytes - size : nullptr;
    }
    ~guarded_buffer()
    {
        if (!base_)
            return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;

    // Null when the system would not map that much.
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
