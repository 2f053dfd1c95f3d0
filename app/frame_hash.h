// A fingerprint of Dear ImGui's draw data, so an idle frame that would paint
// exactly the same pixels as the one on screen can skip rasterizing.
#pragma once
#include <cstdint>

struct ImDrawData;

std::uint64_t frame_hash(const ImDrawData& data);
// True while the renderer back end still has font-atlas texture work queued.
bool textures_pending(const ImDrawData& data);
