#pragma once
// A live radio stream on 127.0.0.1 for tests and benchmarks: serves an audio loop of tests/fixtures/audio
// ("tone.mp3" or "tone.aac", 64 kbit/s) without end at its bit rate times `speed`, after a first burst, with
// "icy-metaint: N" and a metadata block after every N audio bytes. The block is
// "StreamTitle='<title>';StreamUrl='<text>';" (NUL padded), where the text is usually an on-air element as JSON;
// tests change it while the stream runs. Requests are recorded.
//
// Misbehaviours apply to the connections that start after they are set: an HTTP error status, closing the
// connection after K body bytes, or a stall after K bytes (held until release() or the end of the server).
// stop() closes every connection and the port ("the server died"), restart() listens there again ("it is
// back"); LoopbackServer::refusedUrl() gives an address where nothing listens.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class IcyServer {
public:
    enum class Format { mp3, aac };

    struct Options {
        Format format = Format::mp3;
        // Audio bytes between two metadata blocks; 0 sends no "icy-metaint" and no blocks.
        std::size_t metaInterval = 16000;
        // 1 is real time; 4 sends four seconds of audio per second.
        double speed = 1.0;
        // Seconds of audio sent at once when a connection starts (as radio servers do).
        double burstSeconds = 1.0;
        // Sent as the "icy-metaint" value in place of metaInterval's (a server that announces what it does not
        // send).
        std::optional<std::string> metaIntervalHeader = std::nullopt;
    };

    IcyServer() : IcyServer(Options{}) {}
    explicit IcyServer(Options options);
    ~IcyServer();
    IcyServer(const IcyServer&) = delete;
    IcyServer& operator=(const IcyServer&) = delete;

    int port() const { return serving_.port(); }
    // "http://127.0.0.1:<port>/stream" (any path is the stream).
    std::string url(std::string_view path = "/stream") const;
    // The audio bytes per second of the loop (64 kbit/s).
    static constexpr std::size_t bytesPerSecond = 8000;

    // What the next metadata blocks carry.
    void setMetadata(std::string streamTitle, std::string streamUrl);
    // The whole text of the next blocks as it is (padded with NUL bytes to a multiple of 16).
    void setRawMetadata(std::string text);
    // Like setMetadata, but every block carries its own number (counted over all connections from 0) in place
    // of each "{n}": a stream that names something new in every block.
    void setNumberedMetadata(std::string streamTitle, std::string streamUrl);

    // Answers new requests with `status` and a short text body.
    void answerStatus(int status);
    // New connections close after `bytes` body bytes.
    void dropAfter(std::size_t bytes);
    // New connections send `bytes` body bytes, then nothing until release() or the end of the server.
    void stallAfter(std::size_t bytes);
    // Back to serving normally (for new connections).
    void serveNormally();
    // Lets stalled connections end.
    void release();
    // Closes every connection and the listening port; nothing is served afterwards.
    void stop();
    // Serves again on the same port after stop() (the broadcaster is back), as set up before.
    void restart();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Metadata blocks sent so far, over all connections.
    std::size_t blocksSent() const;

    // The fixture loop of `format` (its bytes).
    static const std::string& loop(Format format);
    static std::string contentType(Format format);

private:
    struct Behaviour {
        int status = 200;
        std::optional<std::size_t> dropAfter;
        std::optional<std::size_t> stallAfter;
    };

    // Listens on `port` (a free one when 0) with a new server.
    void serve(int port);
    std::string currentBlock() const;
    // Waits until `deadline` or until the server stops; true when it stops.
    bool waitUntilOrStop(std::chrono::steady_clock::time_point deadline);
    bool waitForRelease();

    Options options_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool stopped_ = false;
    bool released_ = false;
    Behaviour behaviour_;
    std::string block_;
    // The text with "{n}" of setNumberedMetadata, and the number of the next block.
    std::optional<std::string> numberedText_;
    mutable std::size_t nextNumber_ = 0;
    std::vector<RecordedRequest> requests_;
    std::size_t blocksSent_ = 0;
};

}  // namespace testing_support
