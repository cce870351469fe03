#pragma once

#include <chrono>
#include <thread>

namespace test {

/// Asks `condition` until it holds. False when it has not within `limit`.
bool eventually(const auto& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test
