// A listening socket where X server number `n` would be, in the abstract
// namespace (nothing is left on the disk): enough for the check that an X
// server answers, for tests that start a runner as if a display were there.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace host::testing {

class FakeXServer {
  public:
    explicit FakeXServer(int n) : number(n) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        listening = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::listen(fd_, 4) == 0;
    }
    ~FakeXServer() { ::close(fd_); }
    FakeXServer(const FakeXServer&) = delete;
    FakeXServer& operator=(const FakeXServer&) = delete;
    std::string display() const { return ":" + std::to_string(number) + ".0"; }
    int number;
    bool listening = false;

  private:
    int fd_ = -1;
};

}  // namespace host::testing
