// FNV-1a over vertices, indices and draw commands: a few hundred kilobytes at
// most, far cheaper than software-rasterizing the window.
#include "app/frame_hash.h"

#include "imgui.h"

namespace {

struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* p, std::size_t n) {
        auto b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) { add(&v, sizeof v); }
};

}  // namespace

std::uint64_t frame_hash(const ImDrawData& d) {
    Fnv f;
    f.add(d.DisplayPos);
    f.add(d.DisplaySize);
    f.add(d.FramebufferScale);
    for (const ImDrawList* list : d.CmdLists) {
        f.add(list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
        f.add(list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& c : list->CmdBuffer) {
            f.add(c.ClipRect);
            // The texture reference, not its id: a texture not yet uploaded has none.
            f.add(c.TexRef._TexData);
            f.add(c.TexRef._TexID);
            f.add(c.VtxOffset);
            f.add(c.IdxOffset);
            f.add(c.ElemCount);
            f.add(c.UserCallback);
        }
    }
    return f.h;
}

bool textures_pending(const ImDrawData& d) {
    if (!d.Textures) return false;
    for (const ImTextureData* t : *d.Textures)
        if (t->Status != ImTextureStatus_OK) return true;
    return false;
}
