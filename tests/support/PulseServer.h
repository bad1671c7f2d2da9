#pragma once
// A private PulseAudio server for the tests of the audio session: started once for the test program in a
// folder of its own, reached only through its own socket (anonymous, no cookie), with two silent outputs
// ("first", the default, and "second", described "First output" and "Second output") and the role-based corking
// that pauses music streams while a "phone" stream plays. While it runs, PULSE_SERVER names it, so that the
// session and the players of this process use it; nothing else of the user's is touched.
//
// `pactl` drives it from outside, as a desktop mixer would; `play()` starts a client stream of another process.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testing_support {

struct ServerEnder;

class PulseServer {
public:
    // The program's server, started on first use; null when it cannot start (`unavailableReason()` says why).
    static PulseServer* shared();
    static const std::string& unavailableReason();

    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:" and the socket's path.
    const std::string& address() const { return address_; }

    struct Result {
        int status = -1;
        std::string output;
    };
    // Runs pactl with `arguments` against the server (at most 10 s).
    Result pactl(const std::vector<std::string>& arguments) const;

    // A process playing `seconds` of silence into the server with the stream property `role` for media.role
    // (paplay); it ends by itself or when the object goes.
    class Player {
    public:
        ~Player();
        Player(const Player&) = delete;
        Player& operator=(const Player&) = delete;
        // Ends the stream now.
        void stop();

    private:
        friend class PulseServer;
        explicit Player(pid_t pid) : pid_(pid) {}
        pid_t pid_ = -1;
    };
    std::unique_ptr<Player> play(const std::string& role, double seconds) const;
    // Ends the processes of every stream of another process whose media.role is `role`, as a call that hangs up:
    // once this returns, the server has let go of their streams (and lifted what they made it do to others).
    void endStreamsOf(const std::string& role) const;

    // A silent output made with the properties of a network receiver (an AirPlay speaker as the RAOP discovery
    // makes one: "raop_client." names and "raop." properties), described `description`; removed when the object
    // goes.
    class Receiver {
    public:
        ~Receiver();
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        const std::string& name() const { return name_; }

    private:
        friend class PulseServer;
        Receiver(const PulseServer& server, std::string name, std::string module)
            : server_(server), name_(std::move(name)), module_(std::move(module)) {}
        const PulseServer& server_;
        std::string name_;
        std::string module_;
    };
    // Null when the server refuses it.
    std::unique_ptr<Receiver> addReceiver(const std::string& description) const;

    // A stream of this process as the app's players make one: silence through the app's audio sink
    // (makeAudioSink()), playing until the object goes.
    class OwnStream {
    public:
        ~OwnStream();
        OwnStream(const OwnStream&) = delete;
        OwnStream& operator=(const OwnStream&) = delete;

    private:
        friend class PulseServer;
        OwnStream() = default;
        void* pipeline_ = nullptr;
    };
    // Null when GStreamer cannot make the pipeline.
    static std::unique_ptr<OwnStream> playOwnStream();

    // The output the streams of this process play on ("first", "second"...), as pactl lists them: once every
    // one of them is on `sink`, that name; otherwise, after 10 s, the output of one that is not (empty when
    // there is no stream of this process).
    std::string waitForOwnStreamsOn(const std::string& sink) const;
    // Moves the streams of this process to `sink` from outside, as a desktop mixer does: every one, or only the
    // players' (not the audio session's own, named "Vemora").
    void moveOwnStreamsTo(const std::string& sink, bool playersOnly = false) const;
    // Waits (10 s at most) until the server lists streams of this process and none of them is corked.
    bool waitUntilOwnStreamsRun() const;
    // Waits (10 s at most) until the server lists the audio session's own stream (named "Vemora") as corked.
    bool waitUntilSessionStreamHeld() const;
    // The properties of this process's streams as pactl lists them ("media.role = \"music\"" lines...).
    std::string ownStreamProperties() const;

private:
    friend struct ServerEnder;
    PulseServer() = default;
    bool start(std::string& reason);

    TempFolder folder_;
    pid_t pid_ = -1;
    std::string address_;
    std::string previousAddress_;
    bool hadPreviousAddress_ = false;
    std::filesystem::path silence_;
};

}  // namespace testing_support
