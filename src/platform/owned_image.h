// Owners for kit images that a piece of state keeps and frees itself: an
// OwnedGraph or OwnedSoftImage holds the kit and one handle, frees the
// image when it is reset, replaced or destroyed, and can only be moved.
//
// Only images owned outright belong in one. Soft images shared through the
// picture cache's references (graph/image_cache.h) are not owned by whoever
// holds them and stay plain handles.
//
// Freeing a handle the kit no longer knows does nothing (handles are never
// reused), so an owner whose image went with KitDeleteAllImages frees
// nothing; release() lets such a handle go without asking the kit at all.
#pragma once

#include <utility>

#include "platform/kit.h"

namespace kove {

template <typename Kind>
class OwnedImage {
public:
    using Handle = typename Kind::Handle;

    OwnedImage() = default;
    OwnedImage(Kit& kit, Handle handle) : kit_(&kit), handle_(handle) {}
    OwnedImage(OwnedImage&& other) noexcept : kit_(other.kit_), handle_(other.release()) {}
    OwnedImage& operator=(OwnedImage&& other) noexcept {
        if (this != &other) {
            Reset();
            kit_ = other.kit_;
            handle_ = other.release();
        }
        return *this;
    }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { Reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Kind::kNone; }

    // Gives the handle up without freeing it.
    Handle release() { return std::exchange(handle_, Kind::kNone); }
    // Frees the image held, if any.
    void Reset() {
        if (handle_ != Kind::kNone) Kind::Free(*kit_, release());
    }
    // Frees the image held and takes `handle` (which may be none).
    void Reset(Kit& kit, Handle handle) {
        Reset();
        kit_ = &kit;
        handle_ = handle;
    }

private:
    Kit* kit_ = nullptr;
    Handle handle_ = Kind::kNone;
};

struct GraphImageKind {
    using Handle = KitGraphHandle;
    static constexpr Handle kNone = kKitNoGraph;
    static void Free(Kit& kit, Handle graph) { KitDeleteImage(kit, graph, 0); }
};

struct SoftImageKind {
    using Handle = KitSoftImageHandle;
    static constexpr Handle kNone = kKitNoSoftImage;
    static void Free(Kit& kit, Handle soft) { KitDeleteSoftImage(kit, soft); }
};

using OwnedGraph = OwnedImage<GraphImageKind>;
using OwnedSoftImage = OwnedImage<SoftImageKind>;

}  // namespace kove
