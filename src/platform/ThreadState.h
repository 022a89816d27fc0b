// ThreadState.h (private to the layer): what a thread handle points to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "WinTypes.h"

namespace platform {

struct ThreadState {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<DWORD> terminateCode{0};
    std::mutex mutex;
    std::condition_variable changed;
};

struct ThreadHandle {
    std::shared_ptr<ThreadState> state;
};

inline ThreadState* StateOf(HANDLE handle) {
    return handle == nullptr ? nullptr : static_cast<ThreadHandle*>(handle)->state.get();
}

}  // namespace platform
