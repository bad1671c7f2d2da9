/*
 * Turns SO_REUSEADDR on for a socket, ignoring what setsockopt returns.
 */
#include "support/ReuseAddress.h"

#include <sys/socket.h>

namespace testing_support {

void reuseAddress(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace testing_support
