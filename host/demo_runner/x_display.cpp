/*
 * Finds out whether an X server listens by connecting to its socket and closing it again, without
 * sending any X protocol. x_server_answers splits the display value into host and number and picks
 * the route: a socket path, the local display socket, or TCP. Both routes open a fresh socket per
 * attempt and share connect_within, which bounds the wait.
 */
#include "host/demo_runner/x_display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace host {

namespace {

// Connects `fd` to `address` within the time limit.
bool connect_within(int fd, const sockaddr* address, socklen_t length, int timeout_ms) {
    // Non-blocking mode makes a slow connect return EINPROGRESS at once, so that the poll below
    // sets the time limit and not the system's own timeout.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // Writable only means that the attempt has ended; a refused connection also wakes the poll,
    // and SO_ERROR tells the two apart.
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool local_answers(const std::string& path, bool abstract, int timeout_ms) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and is exactly as long as the length says, so no
    // terminator may be counted; a file path counts its terminator.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok =
        connect_within(fd, reinterpret_cast<const sockaddr*>(&address), length, timeout_ms);
    ::close(fd);
    return ok;
}

bool tcp_answers(const std::string& host, int port, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // The time limit holds for each address in turn, not for the whole list.
        ok = connect_within(fd, a->ai_addr, a->ai_addrlen, timeout_ms);
        ::close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

}  // namespace

bool x_server_answers(const std::string& display, int timeout_ms) {
    // The last colon is the separator, so colons inside the host stay with it. "localhost:10.0"
    // gives host "localhost", number "10" and port 6010.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    // At most five digits keeps std::stoi within int, so it cannot throw.
    if (number.empty() || number.size() > 5) return false;
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const int n = std::stoi(number);
    if (!host.empty() && host[0] == '/') return local_answers(display, false, timeout_ms);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return local_answers(path, true, timeout_ms) || local_answers(path, false, timeout_ms);
    }
    return tcp_answers(host, 6000 + n, timeout_ms);
}

}  // namespace host
