#pragma once
// The socket option every local server here listens with: a server that stops can listen on its port again at
// once, while the connections it closed still wait out TIME-WAIT there, yet it never shares a port that another
// listener holds. (The HTTP library's own default lets a second listener share the port instead.)

namespace testing_support {

// Sets SO_REUSEADDR on `socket`; for `httplib::Server::set_socket_options`.
void reuseAddress(int socket);

}  // namespace testing_support
