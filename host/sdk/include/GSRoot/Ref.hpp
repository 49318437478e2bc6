// The host's counted reference: the object and a separate count block with plain (unlocked) counts.
#pragma once

#include <type_traits>
#include <utility>

#include "Exceptions.hpp"

#ifndef HOST_MAJOR_VERSION
#error "HOST_MAJOR_VERSION must name the host version (25 to 29)"
#endif

namespace GS {

// Shares ownership of one heap object: copies hold the same object and the same count block, and
// the last holder to go deletes both. Copying, converting and DynamicCast add a holder through
// Retain, while moves and swaps pass the pointers on with the count unchanged. Because the count
// is unlocked, holders of one object must not be copied or dropped on two threads at once.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Starts a new count at 1, so wrap a raw pointer only once: a second Ref made from it would
    // count separately and delete the object again.
    explicit Ref(T* object) : object(object), count(object != nullptr ? new Int32(1) : nullptr) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& source) : object(source.object), count(source.count)
    {
        Retain();
    }

    Ref(const Ref& source) : object(source.object), count(source.count) { Retain(); }
    Ref(Ref&& source) noexcept : object(std::exchange(source.object, nullptr)), count(std::exchange(source.count, nullptr)) {}

    // The by-value source already holds the new object; after the swap its destructor releases the
    // old one. Self-assignment takes a count of 1 to 2 and back.
    Ref& operator=(Ref source) noexcept
    {
        std::swap(object, source.object);
        std::swap(count, source.count);
        return *this;
    }

    ~Ref() { Release(); }

    T& operator*() const { return *Checked(); }
    T* operator->() const { return Checked(); }
    T* Get() const { return object; }

    bool IsNull() const { return object == nullptr; }
    explicit operator bool() const { return object != nullptr; }
    Int32 GetRefCount() const { return count != nullptr ? *count : 0; }

    void Clear() { Ref().swap(*this); }
    void swap(Ref& other) noexcept
    {
        std::swap(object, other.object);
        std::swap(count, other.count);
    }

private:
    template <class U>
    friend class Ref;
    template <class To, class From>
    friend Ref<To> DynamicCast(const Ref<From>& source);

    Ref(T* object, Int32* count) : object(object), count(count) { Retain(); }

    T* Checked() const
    {
        if (object == nullptr)
            ThrowNullReferenceError(HOST_MAJOR_VERSION);
        return object;
    }
    void Retain()
    {
        if (count != nullptr)
            ++*count;
    }
    void Release()
    {
        if (count != nullptr && --*count == 0) {
            // Deletes through T*, so a Ref converted to a base type needs that base's destructor
            // to be virtual.
            delete object;
            delete count;
        }
        object = nullptr;
        count = nullptr;
    }

    T* object = nullptr;
    Int32* count = nullptr;
};

// Downcast that raises ClassCastException when the object is not a To; an empty source stays empty.
template <class To, class From>
Ref<To> DynamicCast(const Ref<From>& source)
{
    if (source.object == nullptr)
        return Ref<To>();
    To* target = dynamic_cast<To*>(source.object);
    if (target == nullptr)
        throw ClassCastException();
    // Joins the source's count block, so a count of 1 becomes 2 and either Ref may go first.
    return Ref<To>(target, source.count);
}

}  // namespace GS
