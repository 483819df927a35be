// A stand-in for the firmware programmer in tests. It checks its command line
//   /p /MasterID:<digits> <project file>
// and does what the project file says, one "key=value" a line:
//   behaviour=success|failure|silent|exit|crash
//       success/failure answer "0 1"/"0 0" on the bench's socket of the MasterID and exit 0;
//       silent answers nothing and runs until it is stopped; exit ends with code 3 and crash
//       kills itself, both without an answer.
//   record=FILE        writes its arguments there, one a line, before anything else
//   control=SOCKET     with device= and name=: before a success answer, "flashes" that device of
//   device=LINE:ADDR   a running brenmo-sim by setting its name text over the control socket
//   name=TEXT
// A wrong command line or project ends it with code 64 and a line on stderr, without answer.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/programmer/intercom_address.h"

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "fake-programmer: %s\n", why.c_str());
    std::exit(64);
}

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        fail("socket path too long: " + path);
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("cannot connect to " + path);
    return fd;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            fail("write failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

std::map<std::string, std::string> readProject(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read project " + path);
    std::map<std::string, std::string> settings;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return settings;
}

unsigned long masterIdOf(const std::string& argument)
{
    const std::string prefix = "/MasterID:";
    if (argument.rfind(prefix, 0) != 0 || argument.size() == prefix.size() || argument.size() > prefix.size() + 10)
        fail("bad MasterID argument: " + argument);
    for (std::size_t i = prefix.size(); i < argument.size(); ++i)
        if (argument[i] < '0' || argument[i] > '9')
            fail("bad MasterID argument: " + argument);
    return std::stoul(argument.substr(prefix.size()));
}

void flashDevice(const std::map<std::string, std::string>& project)
{
    const auto control = project.find("control");
    if (control == project.end())
        return;
    const int fd = connectTo(control->second);
    std::string name = project.at("name");
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    writeAll(fd, "name " + project.at("device") + " " + quoted + "\"\n");
    const std::string reply = readLine(fd);
    ::close(fd);
    if (reply.rfind("ok", 0) != 0)
        fail("the simulator refused the flash: " + reply);
}

void answer(unsigned long masterId, int lParam)
{
    const auto path = brenmo::intercomSocketPath(masterId);
    if (!path)
        fail("XDG_RUNTIME_DIR is not set");
    const int fd = connectTo(*path);
    writeAll(fd, "0 " + std::to_string(lParam) + "\n");
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "/p")
        fail("usage: /p /MasterID:<id> <project>");
    const unsigned long masterId = masterIdOf(argv[2]);
    const auto project = readProject(argv[3]);

    if (const auto record = project.find("record"); record != project.end()) {
        std::ofstream out(record->second, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    const auto behaviour = project.find("behaviour");
    const std::string what = behaviour == project.end() ? "" : behaviour->second;
    if (what == "success") {
        flashDevice(project);
        answer(masterId, 1);
    } else if (what == "failure") {
        answer(masterId, 0);
    } else if (what == "silent") {
        for (;;)
            ::pause();
    } else if (what == "exit") {
        return 3;
    } else if (what == "crash") {
        ::kill(::getpid(), SIGKILL);
    } else {
        fail("unknown behaviour \"" + what + "\"");
    }
    return 0;
}
