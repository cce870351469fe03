#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "tnlib/export.h"

namespace TNLib400 {

/// Base of the objects that count their own references. A new object, also a copy, starts with one.
class KEP_API CRefCount {
public:
    CRefCount() = default;
    CRefCount(const CRefCount&) noexcept {}
    CRefCount& operator=(const CRefCount&) noexcept { return *this; }

    virtual void addRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    /// Deletes the object with its last reference.
    virtual void release() const {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    virtual ~CRefCount() = default;

    /// A count of one means that no other thread holds the object, so it may be written in place.
    std::int32_t refCount() const { return m_count.load(std::memory_order_acquire); }

protected:
    /// Takes an object of automatic lifetime out of the counting: no release() will delete it.
    void clearRefCount() { m_count.store(kUncounted, std::memory_order_relaxed); }
    /// For a pointer that holds no reference: adds one, unless the object's destruction has begun.
    bool tryAddRef() const {
        std::int32_t count = m_count.load(std::memory_order_relaxed);
        while (count > 0 && !m_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) continue;
        return count > 0;
    }

private:
    static constexpr std::int32_t kUncounted = 1 << 30;
    mutable std::atomic<std::int32_t> m_count{1};
};

/// Holds one reference of a CRefCount. A raw pointer is *adopted*: to hold `this`, or any other pointer whose
/// reference is not yours to give, use shareRef().
template <class T>
class CSmartRefCountPtr {
public:
    CSmartRefCountPtr() = default;
    CSmartRefCountPtr(T* adopted) noexcept : m_object(adopted) {}
    CSmartRefCountPtr(const CSmartRefCountPtr& other) : m_object(other.GetDumbPointer()) {}
    CSmartRefCountPtr(CSmartRefCountPtr&& other) noexcept : m_object(other.detach()) {}
    template <class U, class = std::enable_if_t<std::convertible_to<U*, T*>>>
    CSmartRefCountPtr(CSmartRefCountPtr<U> other) noexcept : m_object(other.detach()) {}
    ~CSmartRefCountPtr() {
        if (m_object) m_object->release();
    }

    CSmartRefCountPtr& operator=(CSmartRefCountPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    /// The raw pointer with one more reference, which the caller releases.
    T* GetDumbPointer() const {
        if (m_object) m_object->addRef();
        return m_object;
    }
    /// Hands the held reference to the caller.
    T* detach() noexcept { return std::exchange(m_object, nullptr); }

    bool operator==(const CSmartRefCountPtr&) const = default;
    bool operator==(const T* other) const { return m_object == other; }
    std::strong_ordering operator<=>(const CSmartRefCountPtr& other) const {
        return std::compare_three_way()(m_object, other.m_object);
    }

private:
    T* m_object = nullptr;
};

/// A further reference to `object`, which may be null.
template <class T>
CSmartRefCountPtr<T> shareRef(T* object) {
    if (object) object->addRef();
    return object;
}

template <class T, class... Args>
CSmartRefCountPtr<T> makeRef(Args&&... args) {
    return new T(std::forward<Args>(args)...);
}

}  // namespace TNLib400
