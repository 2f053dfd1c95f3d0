// The bytes of the two sound files that the stand-in preparer writes as HD
// audio donors: a RIFF/WAVE header and a fixed pattern, so their sizes and
// 64-bit FNV-1a digests are the ones the launcher expects of the PC edition.
#pragma once
#include <cstdint>
#include <string>

namespace standin {

inline std::string donor_bytes(int which, std::uint64_t size) {
    std::string b(size, '\0');
    const char head[] = "RIFF\0\0\0\0WAVEfmt ";
    for (std::uint64_t i = 0; i < size; ++i)
        b[i] = i < 16 ? head[i] : char((i * 131 + std::uint64_t(which) * 71 + (i >> 7)) & 0xff);
    return b;
}

}  // namespace standin
