// The app against the demo broadcaster, as a listener would run it: both programs started, the app driven
// through its automation commands. The listener approves the terms, asks for the radio, and the stream's
// on-air element reaches the now-playing page while the usage record of the start reaches the delivery
// stream's stand-in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "OnAir.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program started with its standard input and output on pipes (or its output in a file).
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::optional<std::filesystem::path>& outputFile, const std::filesystem::path& errorFile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (outputFile) {
            posix_spawn_file_actions_addopen(&actions, 1, outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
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
    void terminate() {
        if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
    }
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
bool eventually(const std::function<bool()>& check, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < deadline) {
        if (check()) return true;
        ::poll(nullptr, 0, 50);
    }
    return check();
}

// The texts of the labels in a dump.
void collectTexts(const platform::Json& node, std::vector<std::string>& texts) {
    if (node.contains("text") && node["text"].is_string()) texts.push_back(node["text"].get<std::string>());
    if (node.contains("children")) {
        for (const auto& child : node["children"]) collectTexts(child, texts);
    }
}

}  // namespace

TEST(DemoRadio, AListenerStartsTheRadioAndSeesWhatIsOnAirWhileTheStartIsRecorded) {
    testing_support::TempFolder folder;

    // The demo feeds, with the usage log switched on.
    std::filesystem::copy(VEMORA_DEMO_FEEDS, folder / "feeds", std::filesystem::copy_options::recursive);
    auto settings = platform::parseJson(readFile(folder / "feeds" / "settings.json"));
    ASSERT_TRUE(settings);
    (*settings)["enableAwsKinesis"] = true;
    std::ofstream(folder / "feeds" / "settings.json") << settings->dump(2);

    // The broadcaster on four free ports (another run may hold some: a few bases are tried).
    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::unique_ptr<Child> server;
    int base = 0;
    const auto config = folder / "app-settings.json";
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        base = 20000 + static_cast<int>(random() % 20000) * 2;
        const std::string host = "http://127.0.0.1:";
        const platform::Json deployment = {
            {"FeedHost", host + std::to_string(base)},
            {"CloudIdentityEndpoint", host + std::to_string(base + 1)},
            {"CloudTokenEndpoint", host + std::to_string(base + 1)},
            {"CloudDatabaseURL", host + std::to_string(base + 1)},
            {"DeliveryStreamEndpoint", host + std::to_string(base + 2)},
            {"AnalyticsEndpoint", host + std::to_string(base + 3) + "/batch"},
            {"DeliveryStreamAccessKeyId", "AKIAVEMORAENDTOEND01"},
            {"DeliveryStreamSecretAccessKey", "vemoraEndToEndSecretKeyForTheStandIn0001"},
            {"BackgroundFetchInterval", 1},
        };
        std::ofstream(config) << deployment.dump(2);
        auto candidate = std::make_unique<Child>(
            std::vector<std::string>{VEMORA_DEMO_SERVER, "--port-base", std::to_string(base), "--feeds",
                                     (folder / "feeds").string(), "--config", config.string()},
            std::vector<std::string>{}, folder / "server.out", folder / "server.err");
        ASSERT_TRUE(candidate->started());
        const bool ready = eventually(
            [&] {
                return readFile(folder / "server.out").find("Demo broadcaster ready") != std::string::npos ||
                       !candidate->running();
            },
            15);
        if (ready && candidate->running()) server = std::move(candidate);
    }
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    // The app, in a home of its own, headless, with sound going nowhere.
    const std::vector<std::string> environment{
        "HOME=" + (folder / "home").string(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
        "XDG_DATA_HOME=" + (folder / "data").string(), "XDG_CACHE_HOME=" + (folder / "cache").string(),
        "XDG_RUNTIME_DIR=" + (folder / "run").string(), "VEMORA_AUDIO_SINK=fakesink"};
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "45"},
              environment, std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());

    auto dumpTexts = [&] {
        std::vector<std::string> texts;
        const auto answer = app.ask("dump");
        if (!answer) return texts;
        if (auto tree = platform::parseJson(*answer)) collectTexts(*tree, texts);
        return texts;
    };
    auto shows = [&](const std::string& text) {
        const auto texts = dumpTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };

    // First start: once the content has loaded the splash asks for approval.
    ASSERT_TRUE(eventually([&] { return shows("GODKJENN"); }, 20)) << readFile(folder / "app.err");
    ASSERT_EQ(app.ask("tap approveButton"), std::optional<std::string>("ok"));

    // The listener asks for the radio, as the now-playing page's play button does.
    ASSERT_EQ(app.ask(R"(post updateAutostartRadioFlag {"autostart":true})"), std::optional<std::string>("ok"));
    ASSERT_EQ(app.ask("post playRadio"), std::optional<std::string>("ok"));

    // The stream plays, and the element on air (the demo's stream and its on-air request tell the same) shows
    // on the now-playing page in place of the splash.
    ASSERT_TRUE(eventually([&] { return readFile(folder / "app.err").find("stream url: " + std::string("http://127.0.0.1:") +
                                                                          std::to_string(base) + "/streams/") !=
                                        std::string::npos; },
                           20));
    std::vector<std::string> onAirTitles;
    for (const auto& item : demo::builtInItems()) onAirTitles.push_back(item.title);
    std::vector<std::string> texts;
    EXPECT_TRUE(eventually(
        [&] {
            texts = dumpTexts();
            return std::find(texts.begin(), texts.end(), "GODKJENN") == texts.end() &&
                   std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                       return std::find(onAirTitles.begin(), onAirTitles.end(), text) != onAirTitles.end();
                   });
        },
        20))
        << "shown: " << platform::Json(texts).dump();
    EXPECT_EQ(readFile(folder / "app.err").find("unexpected error"), std::string::npos) << "the stream did not fail";

    // The start of the radio reaches the delivery stream's stand-in.
    EXPECT_TRUE(eventually(
        [&] { return readFile(folder / "server.out").find("delivery stream: play_radio") != std::string::npos; }, 20))
        << readFile(folder / "server.out");

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0));
    server->terminate();
    EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
}
