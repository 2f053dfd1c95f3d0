// "Añadir a Steam" on Windows: Steam's folder is the one its registry value
// names, the list and the pictures go there, and nothing changes while the
// registry names a live steam.exe.
#include <gtest/gtest.h>

#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

// Both keys sit under HKEY_CURRENT_USER. The folder is read from the first and the process number
// from its ActiveProcess subkey, so the test can change one without touching the other.
constexpr const wchar_t* kSteamKey = L"Software\\Valve\\Steam";
constexpr const wchar_t* kActiveKey = L"Software\\Valve\\Steam\\ActiveProcess";

// Steam's values in this prefix's registry for the test's length.
struct SteamRegistry {
    // The size handed to the registry is in bytes and counts the closing NUL: a path of 8
    // characters gives (8 + 1) * 2 = 18. The number starts at 0, so no process is named until the
    // test sets one.
    explicit SteamRegistry(const fs::path& folder) {
        // Steam writes its path with forward slashes.
        const std::wstring value = folder.generic_wstring();
        RegSetKeyValueW(HKEY_CURRENT_USER, kSteamKey, L"SteamPath", REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        pid(0);
    }
    // Runs even when an ASSERT leaves the test early. Only the two values are deleted; the keys
    // stay.
    ~SteamRegistry() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSteamKey, L"SteamPath");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kActiveKey, L"pid");
    }
    void pid(DWORD n) { RegSetKeyValueW(HKEY_CURRENT_USER, kActiveKey, L"pid", REG_DWORD, &n, sizeof n); }
};

// A text field as the list stores it: type byte 1, key, NUL, value, NUL. Both NULs are part of the
// match, so a longer value with the same beginning is not counted. They are built with
// std::string(1, '\0') because an appended "\0" literal would add nothing.
std::string field(const std::string& key, const std::string& value) {
    return "\x01" + key + std::string(1, '\0') + value + std::string(1, '\0');
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(WindowsSteam, AddsInTheFolderTheRegistryNamesAndWaitsForSteamToClose) {
    const fs::path dir = temp_folder("steam");
    // The space and the ñ make the path need quoting and survive conversion from UTF-8.
    const fs::path install = dir / path_from_utf8("Juegos ñ"), exe = install / "lanternfield.exe";
    fs::create_directories(install);
    fs::copy_file(LANTERN_BINARY, exe);
    const fs::path steam = dir / "Steam", config = steam / "userdata" / "777" / "config";
    fs::create_directories(config);
    fs::create_directories(steam / "userdata" / "0");
    SteamRegistry registry(steam);
    const fs::path player = dir / "player";
    // The launcher is started with no environment block of its own, so it inherits this variable.
    const ScopedEnv home("LANTERN_FIELD_FIRST_HOME", utf8(player));

    Ran r = run_detached_output(exe, {"--add-to-steam"}, dir / "out.txt");
    ASSERT_EQ(r.code, 0) << r.output;
    r = run_detached_output(exe, {"--add-to-steam"}, dir / "out.txt");
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string list = slurp(config / "shortcuts.vdf");
    EXPECT_EQ(count(list, field("Exe", "\"" + utf8(exe) + "\"")), 1u) << "one entry after two adds";
    EXPECT_EQ(count(list, field("StartDir", "\"" + utf8(install) + "\\\"")), 1u);
    EXPECT_EQ(count(list, field("icon", utf8(exe))), 1u) << "the program carries its icon";
    EXPECT_EQ(count(list, field("LaunchOptions", "--play")), 1u);
    EXPECT_FALSE(fs::exists(steam / "userdata" / "0" / "config"));

    // The literal is split because "\x02a" would be read as one longer hex escape.
    const std::string appid_key = std::string("\x02" "appid") + std::string(1, '\0');
    const auto at = list.find(appid_key);
    ASSERT_NE(at, std::string::npos);
    std::uint32_t appid = 0;
    // The number is stored low byte first: 01 02 00 80 gives 0x80000201. Going through unsigned
    // char keeps a byte such as 0x80 from being sign-extended over the higher bits.
    for (int i = 0; i < 4; ++i)
        appid |= std::uint32_t(static_cast<unsigned char>(list[at + appid_key.size() + i])) << (8 * i);
    const struct {
        const char* suffix;
        int w, h;
    } pictures[] = {{"p.png", 600, 900}, {".png", 920, 430}, {"_hero.png", 1920, 620}, {"_logo.png", 1280, 360}};
    for (const auto& p : pictures) {
        // The picture's name starts with the appid as an unsigned decimal, so 0x80000201 becomes
        // 2147484161, not a negative number.
        const std::string png = slurp(config / "grid" / (std::to_string(appid) + p.suffix));
        int w = 0, h = 0, n = 0;
        ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                          &w, &h, &n))
            << p.suffix;
        EXPECT_EQ(w, p.w) << p.suffix;
        EXPECT_EQ(h, p.h) << p.suffix;
    }

    // A live steam.exe under the registry's number: nothing is changed.
    const fs::path fake = dir / "steam.exe";
    fs::copy_file(TEST_CHILD, fake);
    // Kept in a writable string because CreateProcessW may modify the command line it is given.
    std::wstring line = platform::command_line(fake.wstring(), {"--sleep-ms", "60000"});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(fake.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    registry.pid(pi.dwProcessId);
    r = run_detached_output(exe, {"--remove-from-steam"}, dir / "out.txt");
    TerminateProcess(pi.hProcess, 0);
    // TerminateProcess returns before the process has ended, so the wait is needed for the last
    // removal to find it gone.
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("Steam est"), std::string::npos) << r.output;
    EXPECT_EQ(slurp(config / "shortcuts.vdf"), list);

    // Steam gone (its number left behind): the entry and its pictures go.
    r = run_detached_output(exe, {"--remove-from-steam"}, dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.output;
    // The length is explicit because the text begins with a NUL: 1 + 9 + 1 + 2 = 13 bytes, an
    // empty list.
    EXPECT_EQ(slurp(config / "shortcuts.vdf"), std::string("\0shortcuts\0\x08\x08", 13));
    EXPECT_TRUE(fs::is_empty(config / "grid"));
}
