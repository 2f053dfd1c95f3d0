// A fingerprint over vertices, indices and draw commands: a few hundred
// kilobytes at most, hashed on every idle frame. Four independent lanes of
// eight bytes (the round of xxHash64) keep the processor's multipliers busy,
// where a byte-wise hash waits on one multiply per byte.
#include "app/frame_hash.h"

#include <cstring>

#include "imgui.h"

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull, kPrime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
std::uint64_t round(std::uint64_t acc, std::uint64_t word) { return rotl(acc + word * kPrime2, 31) * kPrime1; }

struct Hash {
    std::uint64_t lane[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::uint64_t length = 0;
    void add(const void* p, std::size_t n) {
        auto b = static_cast<const unsigned char*>(p);
        length += n;
        std::uint64_t w[4];
        for (; n >= sizeof w; n -= sizeof w, b += sizeof w) {
            std::memcpy(w, b, sizeof w);
            for (int i = 0; i < 4; ++i) lane[i] = round(lane[i], w[i]);
        }
        // The tail, zero-padded; the length taken in at the end tells a
        // short input from one ending in zeros.
        if (n) {
            std::uint64_t tail[4] = {};
            std::memcpy(tail, b, n);
            for (int i = 0; i < 4; ++i) lane[i] = round(lane[i], tail[i]);
        }
    }
    template <class T>
    void add(const T& v) { add(&v, sizeof v); }
    std::uint64_t value() const {
        std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18) + length;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        return h;
    }
};

}  // namespace

std::uint64_t frame_hash(const ImDrawData& d) {
    Hash f;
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
    return f.value();
}

bool textures_pending(const ImDrawData& d) {
    if (!d.Textures) return false;
    for (const ImTextureData* t : *d.Textures)
        if (t->Status != ImTextureStatus_OK) return true;
    return false;
}
