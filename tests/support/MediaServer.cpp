/*
 * Serves the media fixture folder over HTTP on a port chosen at start, and records each answered
 * request's path under a mutex so a test thread can read the list while the server thread appends
 * to it.
 */
#include "support/MediaServer.h"

#include <stdexcept>

#include <httplib.h>

#include "SourcePaths.h"

namespace testing_support {

MediaServer::MediaServer() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection: no idle connection delays shutdown.
    server_->set_keep_alive_max_count(1);
    // Each fixture extension gets the content type a player expects for it.
    server_->set_file_extension_and_mimetype_mapping("mp3", "audio/mpeg");
    server_->set_file_extension_and_mimetype_mapping("m4a", "audio/mp4");
    server_->set_file_extension_and_mimetype_mapping("ogg", "audio/ogg");
    server_->set_file_extension_and_mimetype_mapping("m3u8", "application/vnd.apple.mpegurl");
    server_->set_file_extension_and_mimetype_mapping("ts", "video/mp2t");
    if (!server_->set_mount_point("/", std::string(VEMORA_FIXTURES) + "/media")) {
        throw std::runtime_error("missing fixture folder media");
    }
    // The logger runs on the server thread once per answered request, hence the lock.
    server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
    });
    // Port 0 asks for any free port; url() reads the one taken back from serving_.
    serving_.start(*server_, 0, "media server");
}

MediaServer::~MediaServer() {
    serving_.stop();
}

std::string MediaServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(serving_.port()) + std::string(path);
}

std::vector<std::string> MediaServer::requestedPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

}  // namespace testing_support
