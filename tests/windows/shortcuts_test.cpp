// The Desktop and Start-menu shortcuts as the shell reads them back: each
// .lnk opened through IShellLinkW (Wine's shell here) starts the program with
// --play in its folder and shows its icon; a second making replaces them.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "launcher/shortcuts.h"
#include "platform/shortcuts.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

// Checks the launcher's shortcuts by having the shell read the finished .lnk files back. A test
// writes a small file in place of the program, calls add_shortcuts, then loads the link from the
// user's real Desktop and Programs folders and compares its fields with the paths it passed in.
// The second test puts a symbolic link at the shortcut's name first and expects a refusal that
// leaves the target's text alone. Both remove what they made at the end, since those folders
// outlive the run.
struct Link {
    std::wstring path, arguments, folder, icon;
    int icon_index = -1;
};

// Read on the calling thread, in its own apartment: nothing of the launcher's code.
std::optional<Link> read_link(const fs::path& file) {
    // A failed initialisation must not be paired with CoUninitialize, hence the early return;
    // S_FALSE, for a thread already initialised, counts as success and does need the pairing.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return std::nullopt;
    std::optional<Link> out;
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    // The chain stops at the first failure, so either pointer may still be null at the releases
    // below.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        wchar_t buffer[MAX_PATH * 2] = {};
        Link l;
        // GetPath answers S_FALSE when the link holds no path, which SUCCEEDED would let through.
        if (link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK) l.path = buffer;
        // Cleared before each getter, so one that succeeds without writing cannot pass off the
        // previous field's text as its own.
        buffer[0] = 0;
        if (SUCCEEDED(link->GetArguments(buffer, MAX_PATH))) l.arguments = buffer;
        buffer[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) l.folder = buffer;
        buffer[0] = 0;
        if (SUCCEEDED(link->GetIconLocation(buffer, MAX_PATH, &l.icon_index))) l.icon = buffer;
        out = l;
    }
    // Both interfaces must be released before CoUninitialize closes the apartment they live in.
    if (persist) persist->Release();
    if (link) link->Release();
    CoUninitialize();
    return out;
}

fs::path known(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    fs::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) out = p;
    // The shell's buffer is the caller's to free even when the call failed; null is accepted.
    CoTaskMemFree(p);
    return out;
}

// Windows paths ignore case, so both sides of a comparison go through here.
std::wstring lowered(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

TEST(WindowsShortcuts, DesktopAndStartMenuLinksPlayTheLauncherInItsFolder) {
    // A launcher folder whose name is no ANSI text.
    const fs::path folder = temp_folder("atajos José ñ");
    const fs::path program = folder / L"lanternfield.exe";
    write_file(program, "MZ");
    const fs::path desktop = known(FOLDERID_Desktop), programs = known(FOLDERID_Programs);
    ASSERT_FALSE(desktop.empty());
    ASSERT_FALSE(programs.empty());
    const fs::path links[] = {desktop / L"Marble Wars.lnk", programs / L"Marble Wars.lnk"};

    // The second round is sure to find the first round's links in place, so it exercises
    // replacement.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "made" : "made again");
        const launcher::ShortcutOutcome outcome = launcher::add_shortcuts({folder, program});
        ASSERT_TRUE(outcome.ok) << outcome.line;
        EXPECT_EQ(outcome.line, "Accesos directos creados en el Escritorio y en el menú Inicio («Marble Wars»).");
        for (const fs::path& file : links) {
            SCOPED_TRACE(utf8(file));
            const std::optional<Link> link = read_link(file);
            ASSERT_TRUE(link);
            EXPECT_EQ(lowered(link->path), lowered(program.wstring()));
            EXPECT_EQ(link->arguments, L"--play");
            EXPECT_EQ(lowered(link->folder), lowered(folder.wstring()));
            EXPECT_EQ(lowered(link->icon), lowered(program.wstring()));
            // Link starts this at -1, so 0 shows that the icon's location was really read.
            EXPECT_EQ(link->icon_index, 0);
        }
    }
    // Nothing else was left beside them (a temporary of the replace).
    for (const fs::path& dir : {desktop, programs}) {
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), L".tmp") << utf8(e.path());
    }
    std::error_code ec;
    for (const fs::path& file : links) fs::remove(file, ec);
    fs::remove_all(folder, ec);
}

TEST(WindowsShortcuts, ALinkAtTheShortcutsNameIsRefusedAndWhatItPointsAtKept) {
    const fs::path folder = temp_folder("atajos-enlace");
    const fs::path program = folder / L"lanternfield.exe";
    write_file(program, "MZ");
    write_file(folder / L"other.lnk", "someone else's");
    const fs::path desktop = known(FOLDERID_Desktop);
    ASSERT_FALSE(desktop.empty());
    const fs::path at = desktop / L"Marble Wars.lnk";
    std::error_code ec;
    // CreateSymbolicLinkW fails when the name is taken, so a leftover shortcut goes first.
    fs::remove(at, ec);
    // Wine's CreateSymbolicLinkW says yes and makes nothing; Windows needs
    // developer mode (or the right) for it.
    const bool made =
        CreateSymbolicLinkW(at.c_str(), (folder / L"other.lnk").c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // This reads the link's own attributes, not its target's. INVALID_FILE_ATTRIBUTES has all bits
    // set, the reparse bit included, so it is ruled out before that bit is tested.
    const DWORD attributes = GetFileAttributesW(at.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links here";
    const launcher::ShortcutOutcome outcome = launcher::add_shortcuts({folder, program});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.line.find("es un enlace"), std::string::npos) << outcome.line;
    EXPECT_EQ(slurp(folder / L"other.lnk"), "someone else's");
    // Removes the link itself, not the file it points at.
    fs::remove(at, ec);
    fs::remove_all(folder, ec);
}

}  // namespace
