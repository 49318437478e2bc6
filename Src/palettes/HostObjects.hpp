// Host objects owned by the host's counted reference.
#pragma once

#include <memory>
#include <utility>

#include "GSRoot/Ref.hpp"

namespace QuorRender {

// The new object is destroyed again if the reference's count block cannot be had.
template <class T, class... Args>
GS::Ref<T> MakeHostRef(Args&&... args)
{
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    GS::Ref<T> reference(owned.get());
    owned.release();
    return reference;
}

}  // namespace QuorRender
