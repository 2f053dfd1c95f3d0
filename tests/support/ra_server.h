// Test helper: a local HTTPS stand-in for the achievements service
// (tests/support/ra_server.py) on 127.0.0.1 at an ephemeral port, with a test
// CA and a certificate for 127.0.0.1 made by openssl for this run only.
// Needs RA_SERVER_SCRIPT, PYTHON3_EXE and OPENSSL_EXE from CMake.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Start-up happens in the constructor: it makes the certificates, spawns the server script, then
// polls a port file until a usable number appears. The address, the ini writer and the log readers
// all build on what that leaves behind. Failures do not throw; they leave port at 0 and a text in
// error, so ask ok() before using the address. The destructor ends and reaps the child, while the
// folder stays on disk.
extern char** environ;

namespace testing_support {

class RaServer {
public:
    // Everything (keys, certificates, log, port file) goes into folder.
    explicit RaServer(std::filesystem::path folder, std::string user = "Tester", std::string token = "good-token")
        : dir(std::move(folder)) {
        std::filesystem::create_directories(dir);
        ca_file = dir / "test-ca.pem";
        log_file = dir / "server.log";
        if (!MakeCertificates()) {
            error = "openssl could not make the test certificates";
            return;
        }
        const std::filesystem::path port_file = dir / "port";
        std::vector<std::string> args = {PYTHON3_EXE, RA_SERVER_SCRIPT,         "--cert", (dir / "server.pem").string(),
                                         "--key",     (dir / "server.key").string(), "--port-file",
                                         port_file.string(), "--log", log_file.string(), "--user", user, "--token"};
        args.reserve(args.size() + 1);
        args.push_back(std::move(token));  // moved, not copied: one copy to wipe below
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change between here and
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        // A test may look for copies of the token in this process's memory:
        // the server's own are not the launcher's.
        volatile char* bytes = args.back().data();
        // The volatile pointer keeps the compiler from dropping these writes. They come before the
        // spawn result is checked, so a failed start is wiped too.
        for (size_t i = 0; i < args.back().size(); ++i) bytes[i] = 0;
        if (spawned != 0) {
            pid = -1;
            error = "python3 could not be started";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(port_file);
            unsigned value = 0;
            // A missing or empty file fails the read and the loop tries again. The range check
            // keeps the cast from wrapping: 70000 would become 4464.
            if (in >> value && value > 0 && value < 65536) {
                port = static_cast<uint16_t>(value);
                return;
            }
            int status = 0;
            // WNOHANG gives 0 while the child runs. A match means it has been reaped and its
            // number may be reused, so pid is cleared to keep the destructor from signalling
            // another process.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                error = "the test server ended at start-up";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Here pid is kept, so the destructor still stops the slow child.
        error = "the test server did not start within 15 s";
    }

    ~RaServer() {
        // Without this guard, kill with -1 would signal every process the user may signal.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                // SIGKILL cannot be ignored, so this blocking wait ends and leaves no zombie.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    RaServer(const RaServer&) = delete;
    RaServer& operator=(const RaServer&) = delete;

    bool ok() const { return port != 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // launcher.ini pointing both hosts at this server and trusting its CA.
    void WriteLauncherIni(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "[retroachievements]\napi_host=" << host() << "\nmedia_host=" << host()
            << "\nca_file=" << ca_file.string() << "\n";
    }

    // The JSON lines the server logged so far.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int Count(const std::string& needle) const {
        int n = 0;
        // Counts matching lines, not occurrences: a line holding needle twice adds one.
        for (const auto& line : Log()) n += line.find(needle) != std::string::npos;
        return n;
    }
    // The space after the colon is part of the match, so the log must keep that spacing.
    int Connections() const { return Count("\"event\": \"connect\""); }
    int Requests() const { return Count("\"event\": \"request\""); }

    std::filesystem::path dir;
    std::filesystem::path ca_file;
    std::filesystem::path log_file;
    uint16_t port = 0;
    pid_t pid = -1;
    std::string error;

private:
    static std::string Quote(const std::filesystem::path& p) {
        std::string q = "'";
        for (char c : p.string()) {
            // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
            if (c == '\'') q += "'\\''";
            else q += c;
        }
        return q + "'";
    }

    bool Run(const std::string& args) const {
        // A shell reads args, so callers quote their paths. Each run overwrites openssl.log,
        // leaving the last command's output.
        const std::string command = std::string(OPENSSL_EXE) + " " + args + " >" + Quote(dir / "openssl.log") + " 2>&1";
        return std::system(command.c_str()) == 0;
    }

    bool MakeCertificates() const {
        const auto p = [this](const char* name) { return Quote(dir / name); };
        {
            // The inner block closes the file, so its text is on disk before openssl reads it.
            std::ofstream ext(dir / "server.ext");
            ext << "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n";
        }
        // The order matters: the last command signs the second's request with the first's key. A
        // failure skips the rest, and -nodes avoids a passphrase prompt.
        return Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                   "'/CN=Lanternfield Test CA' -addext basicConstraints=critical,CA:TRUE -addext "
                   "keyUsage=critical,keyCertSign,cRLSign -keyout " + p("test-ca.key") + " -out " + p("test-ca.pem")) &&
               Run("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
                   p("server.key") + " -out " + p("server.csr")) &&
               Run("x509 -req -days 2 -in " + p("server.csr") + " -CA " + p("test-ca.pem") + " -CAkey " +
                   p("test-ca.key") + " -CAcreateserial -extfile " + p("server.ext") + " -out " + p("server.pem"));
    }
};

}  // namespace testing_support
