/*
 * Serves an ICY-style audio stream over httplib for tests. Each GET is recorded, then it is
 * answered with the configured error status or streamed as a looped fixture, with metadata blocks
 * interleaved by IcyStreamWriter. The stream is paced at bytesPerSecond × speed, after an optional
 * first burst. Tests change the behaviour and the metadata under mutex_, and each request takes a
 * snapshot of the behaviour when it arrives. stop() and release() wake the providers that wait on
 * signal_, and restart() serves again on the same port.
 */
#include "support/IcyServer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <httplib.h>


#include "support/standins/IcyStreamWriter.h"
#include "SourcePaths.h"

namespace testing_support {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string readAudioFixture(const char* name) {
    const std::string path = std::string(VEMORA_FIXTURES) + "/audio/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

const std::string& IcyServer::loop(Format format) {
    // Each fixture is read once and shared by every connection; a missing file throws.
    static const std::string mp3 = readAudioFixture("tone.mp3");
    static const std::string aac = readAudioFixture("tone.aac");
    return format == Format::mp3 ? mp3 : aac;
}

std::string IcyServer::contentType(Format format) { return format == Format::mp3 ? "audio/mpeg" : "audio/aac"; }

IcyServer::IcyServer(Options options) : options_(options) {
    // Every new server starts with this default block until a test sets other metadata.
    block_ = paddedIcyBlock("StreamTitle='';StreamUrl='{\"title\":\"Vemora\"}';");
    serve(0);
}

void IcyServer::serve(int port) {
    server_ = std::make_unique<httplib::Server>();
    // Each connection serves one request and then closes, so every reconnection shows up as its
    // own recorded request.
    server_->set_keep_alive_max_count(1);
    server_->Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        const auto question = req.target.find('?');
        recorded.path = req.target.substr(0, question);
        if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
        Behaviour behaviour;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(recorded));
            // The behaviour is copied here, so a change made later affects only later requests,
            // not this connection.
            behaviour = behaviour_;
        }
        if (behaviour.status != 200) {
            res.status = behaviour.status;
            res.set_content("The stream is not available", "text/plain");
            return;
        }
        res.set_header("icy-name", "Vemora test stream");
        // The raw header text takes precedence over the number, so a test can announce an interval
        // that differs from the one the writer actually uses.
        if (options_.metaIntervalHeader) {
            res.set_header("icy-metaint", *options_.metaIntervalHeader);
        } else if (options_.metaInterval > 0) {
            res.set_header("icy-metaint", std::to_string(options_.metaInterval));
        }
        const double rate = static_cast<double>(bytesPerSecond) * options_.speed;
        // At a rate of R bytes per second, each chunk is R/20 bytes, with at least 1 byte.
        const auto chunk = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 20));  // 50 ms of audio
        const auto burst = static_cast<std::size_t>(options_.burstSeconds * bytesPerSecond);
        auto connection = std::make_shared<IcyStreamWriter>(loop(options_.format), options_.metaInterval);
        auto audioSent = std::make_shared<std::size_t>(0);
        const auto start = SteadyClock::now();
        res.set_content_provider(
            contentType(options_.format),
            [this, connection, audioSent, behaviour, rate, chunk, burst, start](std::size_t offset,
                                                                               httplib::DataSink& sink) {
                std::size_t audio = chunk;
                // The first call sends the whole burst at once. Each later call first waits until
                // the bytes sent beyond the burst are due: at rate 1000 with a burst of 500, the
                // second call sends at once and the third waits until 0.05 s after the start.
                if (*audioSent == 0 && burst > 0) {
                    audio = burst;
                } else {
                    const double paced = static_cast<double>(*audioSent - std::min(*audioSent, burst)) / rate;
                    const auto due =
                        start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(paced));
                    // A stop() before the due time ends the stream.
                    if (waitUntilOrStop(due)) return false;
                }
                std::string wire;
                // The callback supplies the block text each time a block is due, and the count
                // returned is added to blocksSent_.
                const std::size_t blocks = connection->append(wire, audio, [this] { return currentBlock(); });
                *audioSent += audio;
                // The misbehaviours cut the wire at their byte count.
                const auto limit = behaviour.dropAfter ? behaviour.dropAfter : behaviour.stallAfter;
                bool cut = false;
                // offset counts the bytes already written to this connection, metadata included:
                // with a limit of 1000, an offset of 900 and 300 new bytes, only 100 are kept.
                if (limit && offset + wire.size() >= *limit) {
                    wire.resize(*limit - std::min(*limit, offset));
                    cut = true;
                }
                {
                    std::lock_guard lock(mutex_);
                    blocksSent_ += blocks;
                }
                // A failed write, such as when the client has gone, ends the stream.
                if (!wire.empty() && !sink.write(wire.data(), wire.size())) return false;
                if (!cut) return true;
                // A stall keeps the connection open without sending until release() or stop(), and
                // then ends it.
                if (behaviour.stallAfter) waitForRelease();
                return false;
            });
    });
    serving_.start(*server_, port, "ICY server");
}

void IcyServer::restart() {
    // The port is read before stop(), so the new server can bind the same one.
    const int port = serving_.port();
    stop();
    {
        std::lock_guard lock(mutex_);
        // Both flags are cleared; otherwise every later wait would return at once.
        stopped_ = false;
        released_ = false;
    }
    serve(port);
}

IcyServer::~IcyServer() { stop(); }

std::string IcyServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(serving_.port()) + std::string(path);
}

void IcyServer::setMetadata(std::string streamTitle, std::string streamUrl) {
    setRawMetadata("StreamTitle='" + streamTitle + "';StreamUrl='" + streamUrl + "';");
}

void IcyServer::setRawMetadata(std::string text) {
    std::lock_guard lock(mutex_);
    block_ = paddedIcyBlock(std::move(text));
    // Setting raw metadata leaves numbered mode, so the new fixed block is sent from then on.
    numberedText_.reset();
}

void IcyServer::setNumberedMetadata(std::string streamTitle, std::string streamUrl) {
    std::lock_guard lock(mutex_);
    numberedText_ = "StreamTitle='" + streamTitle + "';StreamUrl='" + streamUrl + "';";
}

std::string IcyServer::currentBlock() const {
    std::lock_guard lock(mutex_);
    if (!numberedText_) return block_;
    std::string text = *numberedText_;
    // Each block takes the next number. Every "{n}" is replaced, and the search resumes after the
    // inserted digits.
    const std::string number = std::to_string(nextNumber_++);
    for (auto at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + number.size())) {
        text.replace(at, 3, number);
    }
    return paddedIcyBlock(text);
}

void IcyServer::answerStatus(int status) {
    std::lock_guard lock(mutex_);
    // Each behaviour setter starts from the default behaviour, so only one misbehaviour is ever
    // active at a time.
    behaviour_ = Behaviour{};
    behaviour_.status = status;
}

void IcyServer::dropAfter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    behaviour_ = Behaviour{};
    behaviour_.dropAfter = bytes;
}

void IcyServer::stallAfter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    behaviour_ = Behaviour{};
    behaviour_.stallAfter = bytes;
}

void IcyServer::serveNormally() {
    std::lock_guard lock(mutex_);
    behaviour_ = Behaviour{};
}

void IcyServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    signal_.notify_all();
}

void IcyServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // released_ is also set, so stalled providers wake and the server can shut down.
        released_ = true;
    }
    signal_.notify_all();
    serving_.stop();
}

bool IcyServer::waitUntilOrStop(SteadyClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // This returns true when a stop comes before the deadline, and false when the deadline passes.
    return signal_.wait_until(lock, deadline, [this] { return stopped_; });
}

bool IcyServer::waitForRelease() {
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [this] { return released_; });
    return true;
}

std::vector<RecordedRequest> IcyServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t IcyServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t IcyServer::blocksSent() const {
    std::lock_guard lock(mutex_);
    return blocksSent_;
}

}  // namespace testing_support
