#pragma once
// A real Icecast 2 server (Debian's icecast2) on 127.0.0.1 for tests: started on a free port with a
// configuration of its own in a temporary folder, fed by a GStreamer source (gst-launch-1.0) that encodes a tone
// as mp3 at 64 kbit/s and sends it to the mount "/tone.mp3" with shout2send. Titles are set through the server's
// admin interface, as a station's tools do. The passwords are made for each server.
//
// start() may be called again after stop(): the server comes back on the same port (a restart).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/TempFolder.h"

namespace testing_support {

class IcecastServer {
public:
    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts the server and its source and waits, at most `realSeconds`, until the mount is on the air. Nothing
    // when it is; otherwise why not (icecast2 or the GStreamer elements missing, or the server would not start),
    // with everything started stopped again.
    std::optional<std::string> start(double realSeconds = 10);
    // Ends the source and the server (the server closes every listener's connection).
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/tone.mp3".
    std::string url() const;
    // Sets the mount's title (UTF-8) through the admin interface; false when the server did not take it.
    bool setTitle(std::string_view title);

private:
    bool mountIsOnAir() const;
    void writeConfiguration() const;

    TempFolder folder_;
    int port_ = 0;
    std::string sourcePassword_;
    std::string adminPassword_;
    pid_t server_ = -1;
    pid_t source_ = -1;
};

}  // namespace testing_support
