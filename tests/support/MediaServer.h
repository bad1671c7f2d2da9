#pragma once
// An HTTP server on 127.0.0.1 for media tests: it serves the files below tests/fixtures/media (clips, HLS
// playlists and segments) as a media host does, answering byte-range requests with 206 and the part asked for,
// so players can seek in a file and read an index from its end. Runs on its own thread from construction to
// destruction; every answered request's path is recorded.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class MediaServer {
public:
    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path` ("/clip.mp3", "/hls/playlist.m3u8").
    std::string url(std::string_view path) const;

    // The paths of the requests answered so far, in order.
    std::vector<std::string> requestedPaths() const;

private:
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace testing_support
