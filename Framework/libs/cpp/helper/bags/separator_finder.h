#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Keplibhelper400 {

/// Finds the separators and braces of a bag's text, from left to right. Tokens are short, and a loop over each would
/// spend its time guessing where it ends, so this marks a window of 64 characters at once.
class SeparatorFinder {
public:
    explicit SeparatorFinder(std::string_view text) { moveTo(text); }

    /// The position of the first in `rest`, or its size. `rest` is the text's end, and no longer than at the last call.
    std::size_t find(std::string_view rest) {
        const std::size_t passed = m_window.size() - rest.size();
        if (passed < kWindow && m_marks >> passed) return std::countr_zero(m_marks >> passed);
        return findInLaterWindow(rest, passed < kWindow ? kWindow - passed : 0);
    }

private:
    static constexpr std::size_t kWindow = 64;
    static constexpr std::size_t kBlock = 16;

    [[gnu::noinline]] std::size_t findInLaterWindow(std::string_view rest, std::size_t at) {
        for (; at < rest.size(); at += kWindow) {
            moveTo(rest.substr(at));
            if (m_marks) return at + std::countr_zero(m_marks);
        }
        return rest.size();
    }

    void moveTo(std::string_view rest) {
        char padded[kWindow] = {};
        if (rest.size() < kWindow) rest.copy(padded, kWindow);
        const char* const window = rest.size() < kWindow ? padded : rest.data();
        m_window = rest;
        m_marks = 0;
        for (std::size_t at = 0; at < kWindow; at += kBlock) m_marks |= marksOf(window + at) << at;
    }

    /// A bit for each character of a block.
    static std::uint64_t marksOf(const char* characters) {
        char block __attribute__((vector_size(kBlock)));
        std::memcpy(&block, characters, kBlock);
        const auto found = (block == '&') | (block == '=') | (block == ',') | (block == '{') | (block == '}');
#ifdef __SSE2__
        return _mm_movemask_epi8(reinterpret_cast<__m128i>(found));
#else
        std::uint64_t marks = 0;
        for (std::size_t at = 0; at < kBlock; ++at) marks |= std::uint64_t{found[at] != 0} << at;
        return marks;
#endif
    }

    /// From the start of the window to the end of the text.
    std::string_view m_window;
    std::uint64_t m_marks = 0;
};

}  // namespace Keplibhelper400
