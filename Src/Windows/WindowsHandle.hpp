// Ownership of a Windows kernel handle, so that every early return closes what it opened.
#pragma once

#include <memory>

#include <windows.h>

namespace QuorRender {

struct KernelHandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, KernelHandleCloser>;

// Takes ownership of what CreateFileW, CreateThread and the like answer; both of their failure values
// (null and INVALID_HANDLE_VALUE) give an empty owner.
inline UniqueHandle OwnHandle(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace QuorRender
