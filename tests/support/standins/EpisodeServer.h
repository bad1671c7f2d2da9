#pragma once
// A podcast host on 127.0.0.1: it serves one generated episode, an mp3 of a steady 440 Hz tone, at
// "/episode.mp3", answering byte-range requests with 206 and the part asked for, as episode hosts do, so players
// seek in it. Any other path is 404. The audio is encoded once per length and process (GStreamer's lamemp3enc).

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class EpisodeServer {
public:
    // The tone's frequency.
    static constexpr double toneHertz = 440.0;

    explicit EpisodeServer(int seconds = 60);
    ~EpisodeServer();
    EpisodeServer(const EpisodeServer&) = delete;
    EpisodeServer& operator=(const EpisodeServer&) = delete;

    // "http://127.0.0.1:<port>/episode.mp3".
    std::string episodeUrl() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // The mp3's bytes (empty when GStreamer could not encode it).
    const std::string& episode() const { return *episode_; }
    // The "Range" header of every request for the episode, in order ("" for a request without one).
    std::vector<std::string> ranges() const;

    // `seconds` of the 440 Hz tone as a mono 44.1 kHz mp3 at 64 kbit/s; made once per length.
    static std::shared_ptr<const std::string> encodeTone(int seconds);

private:
    std::shared_ptr<const std::string> episode_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;
    mutable std::mutex mutex_;
    std::vector<std::string> ranges_;
};

}  // namespace testing_support
