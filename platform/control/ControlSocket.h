// ControlSocket: the local way to send the service its control codes
// without the right to signal it (a KavrinAdmin run by an administrator of
// the group). A Unix datagram socket "KavrinControl" in the run folder,
// mode 0660, bound while the service runs; each datagram is one code in
// decimal text ("128", "129").
//
// The bound socket also marks the running service of a run folder: binding
// refuses a socket that another live process holds and replaces only a
// stale one left by a process that died.
#pragma once

#include <optional>
#include <string>

namespace kavrin {

class ControlSocket {
public:
    static constexpr const char* kName = "KavrinControl";

    // Binds runFolder + kName (runFolder ends with "/"). Throws
    // std::runtime_error with the reason when that is impossible (another
    // service holds it, the folder is missing or not writable).
    explicit ControlSocket(const std::string& runFolder);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // The descriptor to poll for input (non-blocking).
    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] const std::string& Path() const { return m_path; }
    // Reads one waiting datagram and returns its code; nothing when none was
    // waiting or its text is no number. `received` gets the raw text.
    [[nodiscard]] std::optional<int> Receive(std::string* received = nullptr);

    // The folder of the run-time sockets: $KAVRIN_RUNDIR, else $KAVRIN_HOME,
    // else the run folder of the executable's layout (DefaultFolders); ends
    // with "/".
    [[nodiscard]] static std::string RunFolder();
    // Sends one code to the service of runFolder; false with the reason
    // (and the system's error number, 0 when there is none).
    [[nodiscard]] static bool Send(const std::string& runFolder, int code, std::string* error = nullptr,
                                   int* errorNumber = nullptr);

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace kavrin
