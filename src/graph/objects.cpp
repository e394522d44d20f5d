/*
 * Object layers are kept as script variables plus one held picture per layer. PlaceObject writes
 * the layer key, position, full opacity and zeroed spare values, then loads the picture.
 * RemoveObject frees one layer or all of them and hides them. SetObjectValues writes consecutive
 * variables from ObjectX(n), and ReloadObjects reads each layer's picture again from its stored
 * name.
 */
#include "graph/objects.h"

#include <cstdint>

#include "graph/image_cache.h"
#include "main/engine.h"

namespace kove {

namespace {

constexpr int kOpaqueObject = 255;
// OBJ sets x, y, opacity and the three spare values at most.
constexpr size_t kObjectValues = 3 + svar::kObjectSpareValues;

// A free object: no picture, not drawn.
void FreeObject(Engine& e, int n) {
    ObjectLayer& obj = e.st.graph.objects[size_t(n)];
    obj.graph.Reset();
    // Dropping the layer's reference lets the picture leave memory once no display entry or cache
    // slot still holds it.
    HoldSoftImage(e, &obj.soft, kKitNoSoftImage);
    obj.name.clear();
    SVar(e, svar::ObjectKey(n)) = kObjectHidden;
}

}  // namespace

void PlaceObject(Engine& e, int n, const std::string& name, int x, int y) {
    SVar(e, svar::ObjectKey(n)) = kObjectAboveSprites;
    SVar(e, svar::ObjectX(n)) = x;
    SVar(e, svar::ObjectY(n)) = y;
    SVar(e, svar::ObjectOpacity(n)) = kOpaqueObject;
    for (int k = 0; k < svar::kObjectSpareValues; ++k) SVar(e, svar::ObjectSpare(n, k)) = 0;
    ObjectLayer& obj = e.st.graph.objects[size_t(n)];
    obj.name = name;
    LoadLayerPicture(e, name, &obj.graph, &obj.soft);
}

void RemoveObject(Engine& e, int n) {
    if (IsEveryIndex(n)) {
        for (int k = 0; k < kObjectLayers; ++k) FreeObject(e, k);
    } else {
        FreeObject(e, n);
    }
}

void AnimateObject(Engine& e, Motion motion, int n, int durationMs, int x, int y) {
    const SlideVariables v{svar::ObjectX(n), svar::ObjectY(n), svar::ObjectOpacity(n), 0};
    int64_t targetX = x, targetY = y;
    // For In the two positions swap: an object at (100, 50) with OBJ_IN to (0, 50) jumps to (0,
    // 50) and targets (100, 50).
    if (motion == Motion::In) {
        targetX = SVar(e, v.x);
        targetY = SVar(e, v.y);
        SVar(e, v.x) = x;
        SVar(e, v.y) = y;
    }
    const int frames = AnimationFrames(e, durationMs);
    if (frames > 0) {
        StartSlide(e, motion, frames, v, targetX, targetY);
        return;
    }
    // Without frames the target is set at once, so In leaves the object where it was.
    SVar(e, v.x) = int32_t(targetX);
    SVar(e, v.y) = int32_t(targetY);
}

void SetObjectValues(Engine& e, int n, std::span<const int32_t> values) {
    if (values.size() > kObjectValues) {
        ReportExtraValues(e, "OBJ", values.size(), kObjectValues);
        values = values.first(kObjectValues);
    }
    // X, y, opacity and the spare values must be consecutive variables; {10, 20} sets only x and
    // y.
    for (size_t k = 0; k < values.size(); ++k) SVar(e, svar::ObjectX(n) + int(k)) = values[k];
}

void ReloadObjects(Engine& e) {
    for (ObjectLayer& obj : e.st.graph.objects) LoadLayerPicture(e, obj.name, &obj.graph, &obj.soft);
}

}  // namespace kove
