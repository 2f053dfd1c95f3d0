// Install folder and portable root.
#include "recomp/portable.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace recomp {

// Finds the install folder and, from it, the portable root. A non-empty APPIMAGE variable decides
// alone; otherwise the base path is normalised and its parents searched for a bundle, so
// "/Apps/X.app/Contents/MacOS" gives "/Apps". PortableFolder then checks for portable.txt there.
fs::path InstallFolder(const fs::path& base) {
    if (const auto appimage = platform::environment_variable("APPIMAGE"); appimage && !appimage->empty())
        return launcher::path_from_utf8(*appimage).parent_path();
    fs::path p = base.lexically_normal();
    // A trailing slash leaves an empty file name: "/opt/app/" becomes "/opt/app", while a bare
    // root stays as it is.
    if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();
    for (fs::path cur = p; cur.has_relative_path(); cur = cur.parent_path()) {
        if (cur.filename() == "Contents" && cur.parent_path().extension() == ".app")
            return cur.parent_path().parent_path();
    }
    return p;
}

fs::path PortableFolder(const fs::path& base) {
    const fs::path install = InstallFolder(base);
    std::error_code ec;
    // With ec passed, a failed lookup counts as not portable instead of throwing.
    if (fs::is_regular_file(install / "portable.txt", ec)) return install / "user";
    return {};
}

}  // namespace recomp
