// Shell links: "Marble Wars.lnk" on the Desktop and in the Start menu's
// Programs, each starting lanternfield.exe --play in its folder with its own
// icon. The link's bytes come from the shell's own IShellLinkW, saved to
// memory, so the file itself is written whole by the caller.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <thread>

#include "platform/sys_shortcuts.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace platform {

ShortcutStyle shortcut_style() { return ShortcutStyle::shell_links; }

namespace sys {
namespace {

template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
};

struct TaskText {
    PWSTR p = nullptr;
    TaskText() = default;
    TaskText(const TaskText&) = delete;
    TaskText& operator=(const TaskText&) = delete;
    ~TaskText() { CoTaskMemFree(p); }
};

bool known_folder(REFKNOWNFOLDERID id, fs::path& folder) {
    TaskText path;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path.p)) || !path.p) return false;
    folder = fs::path(path.p);
    return true;
}

// The link's bytes as its file would hold them.
bool link_bytes(const ShortcutTarget& target, std::string& bytes, std::string& why) {
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p)))) {
        why = "Windows no deja crear accesos directos (IShellLinkW)";
        return false;
    }
    const std::wstring program = target.program.native();
    const std::wstring folder = target.folder.native();
    if (FAILED(link.p->SetPath(program.c_str())) || FAILED(link.p->SetArguments(L"--play")) ||
        FAILED(link.p->SetWorkingDirectory(folder.c_str())) || FAILED(link.p->SetIconLocation(program.c_str(), 0)) ||
        FAILED(link.p->SetDescription(L"Marble Wars"))) {
        why = "Windows no aceptó el acceso directo a " + launcher::utf8(target.program);
        return false;
    }
    Com<IPersistStream> persist;
    Com<IStream> stream;
    if (FAILED(link.p->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist.p))) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p)) || FAILED(persist.p->Save(stream.p, TRUE))) {
        why = "Windows no pudo componer el acceso directo";
        return false;
    }
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(GetHGlobalFromStream(stream.p, &memory)) || FAILED(stream.p->Stat(&stat, STATFLAG_NONAME)) ||
        stat.cbSize.QuadPart > (1u << 20)) {
        why = "Windows no pudo componer el acceso directo";
        return false;
    }
    const void* data = GlobalLock(memory);
    if (!data) {
        why = "Windows no pudo componer el acceso directo";
        return false;
    }
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return true;
}

}  // namespace

// COM in an apartment of its own, on a thread of its own: the caller's
// thread may have COM set up otherwise (SDL's dialogs) or not at all.
bool shortcut_files(const ShortcutTarget& target, std::vector<ShortcutFile>& files, std::string& why) {
    bool ok = false;
    std::thread worker([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
            why = "Windows no deja crear accesos directos (COM)";
            return;
        }
        std::string bytes;
        fs::path desktop, programs;
        if (!known_folder(FOLDERID_Desktop, desktop) || !known_folder(FOLDERID_Programs, programs)) {
            why = "no se encontró el Escritorio o el menú Inicio";
        } else if (link_bytes(target, bytes, why)) {
            files.push_back({desktop, {}, L"Marble Wars.lnk", bytes, false});
            files.push_back({programs, {}, L"Marble Wars.lnk", bytes, false});
            ok = true;
        }
        CoUninitialize();
    });
    worker.join();
    return ok;
}

}  // namespace sys
}  // namespace platform
