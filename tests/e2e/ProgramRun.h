#pragma once
// Running programs from the end-to-end tests: a child process with its standard input and output on pipes (or
// its output in a file), one command and its one-line answer at a time, real-time waits with a bound, and the
// demo broadcaster on free ports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "SourcePaths.h"
#include "platform/foundation/JSON.h"

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program started with its standard input and output on pipes (or its output in a file), with `environment`
// ("NAME=value" entries) over the inherited environment. It ends with the process that started it, however that
// ends (an abort, a kill): the kernel kills it when the thread that started it is gone.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::optional<std::filesystem::path>& outputFile, const std::filesystem::path& errorFile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The given values come first and replace inherited ones of the same name.
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry = *e;
            const auto name = entry.substr(0, entry.find('=') + 1);
            const bool replaced = std::any_of(environment.begin(), environment.end(),
                                              [&](const std::string& given) { return given.starts_with(name); });
            if (!replaced) env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Everything is made before the fork: between it and the exec the child only makes system calls.
        const pid_t parent = ::getpid();
        const std::string output = outputFile ? outputFile->string() : std::string();
        const std::string errors = errorFile.string();
        // Closed by the exec: a byte on it says the program could not be started.
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char failed = 1;
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
            ::dup2(in[0], 0);
            if (outputFile) {
                const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (file < 0 || ::dup2(file, 1) < 0) ::_exit(127);
            } else {
                ::dup2(out[1], 1);
            }
            const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (file < 0 || ::dup2(file, 2) < 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            [[maybe_unused]] const auto written = ::write(started[1], &failed, 1);
            ::_exit(127);
        }
        ::close(started[1]);
        char failed = 0;
        if (pid_ > 0 && ::read(started[0], &failed, 1) == 1) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        ::close(started[0]);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Child() {
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends one command and reads its one-line answer, waiting at most `seconds`.
    std::optional<std::string> ask(const std::string& command, double seconds = 20) {
        const std::string line = command + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
        const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string answer = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd fd{output_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[65536];
            const auto n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for the program to end by itself; its exit status, or nothing after `seconds`.
    std::optional<int> waitForExit(double seconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::poll(nullptr, 0, 20);
        }
        return std::nullopt;
    }
    void signal(int number) {
        if (pid_ > 0 && !exited_) ::kill(pid_, number);
    }
    void terminate() { signal(SIGTERM); }
    bool running() {
        if (exited_ || pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

// Polls `check` every 50 ms for at most `seconds` of real time.
inline bool eventually(const std::function<bool()>& check, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < deadline) {
        if (check()) return true;
        ::poll(nullptr, 0, 50);
    }
    return check();
}

// The texts of the labels in a dump.
inline void collectTexts(const platform::Json& node, std::vector<std::string>& texts) {
    if (node.contains("text") && node["text"].is_string()) texts.push_back(node["text"].get<std::string>());
    if (node.contains("children")) {
        for (const auto& child : node["children"]) collectTexts(child, texts);
    }
}

// The texts the app under automation shows now; none when it does not answer.
inline std::vector<std::string> shownTexts(Child& app) {
    std::vector<std::string> texts;
    const auto answer = app.ask("dump");
    if (!answer) return texts;
    if (auto tree = platform::parseJson(*answer)) collectTexts(*tree, texts);
    return texts;
}

// Whether the app shows every one of `wanted` now; `texts` receives what it shows.
inline bool showsAll(Child& app, const std::vector<std::string>& wanted, std::vector<std::string>& texts) {
    texts = shownTexts(app);
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
}

// Waits up to 20 s for the app's terms and approves them; a failure with what the app printed to `errorFile` when
// they never show or the button does not answer.
inline testing::AssertionResult approveTerms(Child& app, const std::filesystem::path& errorFile) {
    std::vector<std::string> texts;
    if (!eventually([&] { return showsAll(app, {"GODKJENN"}, texts); }, 20)) {
        return testing::AssertionFailure() << "the terms never showed: " << readFile(errorFile);
    }
    if (app.ask("tap approveButton") != std::optional<std::string>("ok")) {
        return testing::AssertionFailure() << "the approve button did not answer: " << readFile(errorFile);
    }
    return testing::AssertionSuccess();
}

// The user's folders of a program run below `folder` (home, settings, data, state, cache, runtime), each readable
// by the user only, as a desktop session makes them.
inline void makePrivateUserFolders(const std::filesystem::path& folder) {
    for (const char* name : {"config", "data", "state", "cache", "home", "run"}) {
        std::filesystem::create_directories(folder / name);
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
}

// The app's environment for a run in folders of its own below `folder` (the runtime folder made, mode 0700),
// with sound going to a sink that plays as fast as it decodes. Its crash reports are in crashReports(folder).
inline std::vector<std::string> privateAppEnvironment(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return {"HOME=" + (folder / "home").string(),          "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "XDG_DATA_HOME=" + (folder / "data").string(),  "XDG_STATE_HOME=" + (folder / "state").string(),
            "XDG_CACHE_HOME=" + (folder / "cache").string(), "XDG_RUNTIME_DIR=" + (folder / "run").string(),
            "VEMORA_AUDIO_SINK=fakesink"};
}

// The crash reports of the app runs with privateAppEnvironment(folder), each with its name, for a test to print
// when a run did not end with 0.
inline std::string crashReports(const std::filesystem::path& folder) {
    std::string reports;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "state" / "vemora" / "crashes", error)) {
        if (entry.path().filename().string().rfind("crash-", 0) != 0) continue;
        reports += "==== " + entry.path().string() + "\n" + readFile(entry.path()) + "\n";
    }
    return reports;
}

// The demo feeds copied to `feeds`, with the usage log switched on; false when they cannot be read.
inline bool copyDemoFeedsWithUsageLog(const std::filesystem::path& feeds) {
    std::filesystem::copy(VEMORA_DEMO_FEEDS, feeds, std::filesystem::copy_options::recursive);
    auto settings = platform::parseJson(readFile(feeds / "settings.json"));
    if (!settings) return false;
    (*settings)["enableAwsKinesis"] = true;
    std::ofstream(feeds / "settings.json") << settings->dump(2);
    return true;
}

// The app's deployment settings for a broadcaster on `base` and its stand-ins on the next four ports.
inline platform::Json deploymentOn(int base) {
    const std::string host = "http://127.0.0.1:";
    return {
        {"FeedHost", host + std::to_string(base)},
        // The broadcaster answers the maps web services on its feed port.
        {"MapsWebServicesHost", host + std::to_string(base)},
        {"CloudIdentityEndpoint", host + std::to_string(base + 1)},
        {"CloudTokenEndpoint", host + std::to_string(base + 1)},
        {"CloudDatabaseURL", host + std::to_string(base + 1)},
        {"DeliveryStreamEndpoint", host + std::to_string(base + 2)},
        {"AnalyticsEndpoint", host + std::to_string(base + 3) + "/batch"},
        {"FunctionEndpoint", host + std::to_string(base + 4)},
    };
}

// The demo broadcaster serving the feeds in `feeds` on four free ports (another run may hold some: a few
// bases are tried), with `serverOptions` after its own, and the app's deployment settings for it in `config`: its
// four addresses, then `extra`.
// No server when none would start.
struct Broadcaster {
    std::unique_ptr<Child> server;
    int base = 0;
};

inline Broadcaster startBroadcaster(const std::filesystem::path& folder, const std::filesystem::path& feeds,
                                    const std::filesystem::path& config, const platform::Json& extra,
                                    const std::vector<std::string>& serverOptions = {}) {
    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    Broadcaster started;
    for (int attempt = 0; attempt < 5 && !started.server; ++attempt) {
        const int base = 20000 + static_cast<int>(random() % 20000) * 2;
        platform::Json deployment = deploymentOn(base);
        deployment.update(extra);
        std::ofstream(config) << deployment.dump(2);
        std::vector<std::string> arguments{VEMORA_DEMO_SERVER, "--port-base", std::to_string(base), "--feeds",
                                           feeds.string(), "--config", config.string()};
        arguments.insert(arguments.end(), serverOptions.begin(), serverOptions.end());
        auto candidate = std::make_unique<Child>(arguments, std::vector<std::string>{}, folder / "server.out",
                                                 folder / "server.err");
        if (!candidate->started()) break;
        const bool ready = eventually(
            [&] {
                return readFile(folder / "server.out").find("Demo broadcaster ready") != std::string::npos ||
                       !candidate->running();
            },
            15);
        if (ready && candidate->running()) {
            started.server = std::move(candidate);
            started.base = base;
        }
    }
    return started;
}

// The demo broadcaster on a copy of the demo feeds with the usage log on (in `folder`), with the app's settings in
// `folder / "app-settings.json"`: the broadcaster's addresses, the delivery stream's key pair both use, and an
// upload every second. No server when none would start or the feeds cannot be copied.
inline Broadcaster startUsageLoggingBroadcaster(const std::filesystem::path& folder) {
    if (!copyDemoFeedsWithUsageLog(folder / "feeds")) return {};
    return startBroadcaster(folder, folder / "feeds", folder / "app-settings.json",
                            {{"DeliveryStreamAccessKeyId", "AKIAVEMORAENDTOEND01"},
                             {"DeliveryStreamSecretAccessKey", "vemoraEndToEndSecretKeyForTheStandIn0001"},
                             {"BackgroundFetchInterval", 1}});
}

// The demo broadcaster on a copy of the demo feeds (in `folder`) with its maps services taking `mapsKey` and its
// location service on the bus at `busAddress`, and the app's settings for both in `folder / "app-settings.json"`.
// No server when none would start or the feeds cannot be copied.
inline Broadcaster startMapsBroadcaster(const std::filesystem::path& folder, const std::string& mapsKey,
                                        const std::string& busAddress) {
    if (!copyDemoFeedsWithUsageLog(folder / "feeds")) return {};
    return startBroadcaster(folder, folder / "feeds", folder / "app-settings.json",
                            {{"MapsApiKey", mapsKey}, {"LocationBusAddress", busAddress}},
                            {"--location-bus", busAddress});
}

}  // namespace e2e
