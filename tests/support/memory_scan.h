// Test helper: looks through the process's own writable memory (heap,
// anonymous mappings, thread stacks, writable data of every library) for a
// byte string, as a look at a core image of the process would.
// The memory is read through /proc/self/mem, so freed and poisoned blocks are
// read too without the address sanitizer stopping the test.
// Linux only.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A private mapping of its own for the secret a test hands to the code under
// test and for the scan's buffer: the scan skips it, so the only copies found
// are those the code made.
class SecretArea {
public:
    static constexpr size_t kSecretBytes = 4096;
    static constexpr size_t kBufferBytes = 1 << 20;

    SecretArea() {
        void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~SecretArea() {
        if (base) ::munmap(base, kSize);
    }
    SecretArea(const SecretArea&) = delete;
    SecretArea& operator=(const SecretArea&) = delete;

    bool ok() const { return base != nullptr; }
    // Writes text into the area and returns it there, zero-terminated.
    const char* put(std::string_view text) {
        std::memcpy(base, text.data(), text.size());
        base[text.size()] = '\0';
        length = text.size();
        return base;
    }
    std::string_view secret() const { return {base, length}; }

    struct Hit {
        uintptr_t address = 0;
        std::string region;   // the mapping's name from /proc/self/maps (or "anonymous") and its range
        std::string context;  // the bytes around it, for telling whose copy it is
    };

    // Every place outside this area where the secret's bytes occur.
    std::vector<Hit> find_copies() const {
        std::vector<Hit> hits;
        const std::string_view needle = secret();
        if (needle.empty()) return hits;
        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (mem < 0) return {{0, "cannot open /proc/self/mem", ""}};
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            uintptr_t start = 0, end = 0;
            char perms[8] = {};
            if (std::sscanf(line.c_str(), "%zx-%zx %7s", &start, &end, perms) != 3) continue;
            if (perms[0] != 'r' || perms[1] != 'w') continue;
            const size_t slash = line.find_first_of("/[");
            const std::string name = (slash == std::string::npos ? "anonymous" : line.substr(slash)) + " (" +
                                     line.substr(0, line.find(' ')) + ")";
            if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
            // The address sanitizer's shadow reserves terabytes it never touches.
            if (end - start > (size_t(1) << 32)) continue;
            // The kernel may have merged this area with a neighbour: only the
            // neighbour's part is looked at.
            const uintptr_t own = reinterpret_cast<uintptr_t>(base), own_end = own + kSize;
            if (start < own_end && own < end) {
                scan(mem, start, std::min(end, own), name, hits);
                scan(mem, std::max(start, own_end), end, name, hits);
            } else {
                scan(mem, start, end, name, hits);
            }
        }
        ::close(mem);
        return hits;
    }

    static std::string describe(const std::vector<Hit>& hits) {
        std::ostringstream out;
        for (const Hit& h : hits)
            out << "0x" << std::hex << h.address << std::dec << " in " << h.region << ": " << h.context << "\n";
        return out.str();
    }

private:
    void scan(int mem, uintptr_t start, uintptr_t end, const std::string& name, std::vector<Hit>& hits) const {
        const std::string_view needle = secret();
        char* buffer = base + kSecretBytes;
        // Chunks overlap by the needle's length, so no copy falls between two.
        for (uintptr_t at = start; at < end;) {
            const size_t want = std::min<uintptr_t>(kBufferBytes, end - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0) break;
            const std::string_view chunk(buffer, static_cast<size_t>(got));
            for (size_t found = chunk.find(needle); found != std::string_view::npos;
                 found = chunk.find(needle, found + 1))
                if (hits.empty() || hits.back().address != at + found)
                    hits.push_back({at + found, name, around(chunk, found, needle.size())});
            if (static_cast<size_t>(got) < want || at + static_cast<size_t>(got) >= end) break;
            at += static_cast<size_t>(got) - (needle.size() - 1);
        }
    }

    // Up to 48 bytes either side, the secret itself shown as <secret>.
    static std::string around(std::string_view chunk, size_t found, size_t length) {
        const auto printable = [](std::string_view bytes) {
            std::string text;
            for (unsigned char c : bytes) text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            return text;
        };
        const size_t from = found > 48 ? found - 48 : 0;
        return printable(chunk.substr(from, found - from)) + "<secret>" +
               printable(chunk.substr(found + length, 48));
    }

    static constexpr size_t kSize = kSecretBytes + kBufferBytes;
    char* base = nullptr;
    size_t length = 0;
};

}  // namespace testing_support
