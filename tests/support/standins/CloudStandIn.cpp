#include "support/standins/CloudStandIn.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <tuple>

#include <httplib.h>

#include "platform/cloud/DatabaseTree.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "support/standins/ConnectionThreads.h"

namespace testing_support {

using platform::Json;

namespace {

// Compares ASCII letters without regard to case, as HTTP header names require.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Splits on '/' and drops empty names, so "/users//a/" gives {"users", "a"} and "" gives none.
std::vector<std::string> namesOf(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// An empty prefix matches every path.
bool startsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Path {users, a, b} from 1 gives "/a/b", and from 3 gives "/".
std::string relative(const std::vector<std::string>& path, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < path.size(); ++i) text += "/" + path[i];
    return text.empty() ? "/" : text;
}

// Identity errors nest code and message under "error", while database errors (below) carry plain
// text there.
void answerError(httplib::Response& res, int status, const std::string& name) {
    res.status = status;
    res.set_content(platform::compactJson(Json{{"error", {{"code", status}, {"message", name}}}}),
                    "application/json");
}

void answerDatabaseError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(platform::compactJson(Json{{"error", text}}), "application/json");
}

}  // namespace

// The first header whose name matches wins, and a missing header gives "".
std::string CloudRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

std::string CloudRequest::parameter(const std::string& name) const {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// One open event stream. It is shared between streams_ and its content provider's lambda, so it
// stays alive after being erased from streams_. closed is set by dropStreams or by a failed write,
// and endAfterSending by expireTokens.
struct CloudStandIn::Stream {
    std::vector<std::string> path;
    std::string token;
    std::deque<std::string> outgoing;
    // How many of the first outgoing events may be sent (all of them unless events are held).
    std::size_t sendable = 0;
    bool endAfterSending = false;
    bool closed = false;
};

CloudStandIn::CloudStandIn(int port, std::filesystem::path stateFile)
    : server_(std::make_unique<httplib::Server>()), data_(std::make_unique<Json>()) {
    // Every connection has a thread of its own, so that open event streams never keep a request waiting.
    server_->new_task_queue = [] { return new ConnectionThreads(kMostConnections); };
    // Each connection serves a single request and is then closed.
    server_->set_keep_alive_max_count(1);

    // Records the request; true when it was answered with a redirect.
    auto take = [this](const httplib::Request& req, httplib::Response& res) {
        CloudRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        if (const auto question = req.target.find('?'); question != std::string::npos) {
            recorded.query = req.target.substr(question + 1);
        }
        for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
        for (const auto& [name, value] : req.params) recorded.parameters.emplace(name, value);
        recorded.body = req.body;
        // Recorded before taking mutex_, because record() takes it too and std::mutex is not
        // recursive.
        record(recorded);

        std::lock_guard lock(mutex_);
        // The checks run in order: redirects first, then database failures (".json" paths only),
        // then the API key (other paths only). A target "/v1/token?key=k" is redirected to
        // ".../v1/token?key=k&redirected=1", and a target without a query gets "?redirected=1".
        if (redirects_ > 0) {
            --redirects_;
            res.status = 307;
            res.set_header("Location", "http://127.0.0.1:" + std::to_string(serving_.port()) + req.target +
                                           (recorded.query.empty() ? "?" : "&") + "redirected=1");
            return true;
        }
        if (databaseFailures_ > 0 && req.path.ends_with(".json")) {
            --databaseFailures_;
            answerDatabaseError(res, databaseFailureStatus_, "Service unavailable");
            return true;
        }
        // An empty requiredKey_ turns this check off.
        if (!requiredKey_.empty() && recorded.parameter("key") != requiredKey_ && !req.path.ends_with(".json")) {
            answerError(res, 400, "API key not valid. Please pass a valid API key.");
            return true;
        }
        return false;
    };

    server_->Post(R"(/v1/accounts:signUp)", [this, take](const httplib::Request& req, httplib::Response& res) {
        if (take(req, res)) return;
        std::lock_guard lock(mutex_);
        if (signUpFailure_ != 0) {
            answerError(res, signUpFailure_, signUpFailureName_);
            return;
        }
        // counter_ numbers uids, refresh tokens and ID tokens alike, so each is unique. The first
        // sign-up gives user1, refresh-user1-2 and id-user1-3.
        const std::string uid = "user" + std::to_string(++counter_);
        users_.push_back(uid);
        const std::string refresh = "refresh-" + uid + "-" + std::to_string(++counter_);
        refreshTokens_[refresh] = uid;
        const Json answer{{"kind", "identitytoolkit#SignupNewUserResponse"},
                          {"idToken", issueIdToken(uid)},
                          {"refreshToken", refresh},
                          {"expiresIn", std::to_string(tokenLifetime_)},
                          {"localId", uid}};
        saveLocked();
        res.set_content(platform::compactJson(answer), "application/json");
    });

    server_->Post(R"(/v1/token)", [this, take](const httplib::Request& req, httplib::Response& res) {
        if (take(req, res)) return;
        httplib::Params form;
        httplib::detail::parse_query_text(req.body, form);
        const auto grant = form.find("grant_type");
        const auto refresh = form.find("refresh_token");
        std::lock_guard lock(mutex_);
        // The scripted failure is checked before the form, so it applies to every refresh.
        if (refreshFailure_ != 0) {
            answerError(res, refreshFailure_, refreshFailureName_);
            return;
        }
        if (grant == form.end() || grant->second != "refresh_token" || refresh == form.end()) {
            answerError(res, 400, "INVALID_GRANT_TYPE");
            return;
        }
        const auto user = refreshTokens_.find(refresh->second);
        if (user == refreshTokens_.end()) {
            answerError(res, 400, "INVALID_REFRESH_TOKEN");
            return;
        }
        // The same refresh token is returned, and a new ID token is issued each time. Earlier ID
        // tokens stay valid until expireTokens.
        const Json answer{{"expires_in", std::to_string(tokenLifetime_)},
                          {"token_type", "Bearer"},
                          {"refresh_token", refresh->second},
                          {"id_token", issueIdToken(user->second)},
                          {"user_id", user->second},
                          {"project_id", "vemora-demo"}};
        saveLocked();
        res.set_content(platform::compactJson(answer), "application/json");
    });

    // The database location of a request path ("/users/a.json"); false when it is none.
    auto location = [](const std::string& path, std::vector<std::string>& names) {
        if (!path.ends_with(".json")) return false;
        const auto parsed = platform::parseDatabasePath(std::string_view(path).substr(0, path.size() - 5));
        if (!parsed) return false;
        names = *parsed;
        return true;
    };

    server_->Get(R"(.*)", [this, take, location](const httplib::Request& req, httplib::Response& res) {
        if (take(req, res)) return;
        std::vector<std::string> path;
        if (!location(req.path, path)) {
            answerDatabaseError(res, 404, "Not found");
            return;
        }
        std::unique_lock lock(mutex_);
        std::string refusal;
        // The token comes from the "auth" query parameter. Without it the token is empty and
        // authorise refuses it.
        const std::string token = req.has_param("auth") ? req.get_param_value("auth") : std::string();
        if (!authorise(token, path, refusal)) {
            answerDatabaseError(res, 401, refusal);
            return;
        }
        if (req.get_header_value("Accept") != "text/event-stream") {
            res.set_content(platform::compactJson(platform::databaseValue(*data_, path)), "application/json");
            return;
        }
        auto stream = std::make_shared<Stream>();
        stream->path = path;
        stream->token = token;
        // The snapshot event is queued and the stream added to streams_ under one hold of the
        // lock, so no change can fall between the snapshot and later events.
        queueEvent(*stream, "put", Json{{"path", "/"}, {"data", platform::databaseValue(*data_, path)}});
        streams_.insert(stream);
        lock.unlock();
        res.set_header("Cache-Control", "no-cache");
        // httplib calls the provider again and again until it returns false. Each call waits up to
        // keepAliveInterval_ for something to send.
        res.set_chunked_content_provider("text/event-stream", [this, stream](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mutex_);
            const bool woken = changed_.wait_for(lock, std::chrono::duration<double>(keepAliveInterval_), [&] {
                return stopping_ || stream->closed || stream->sendable > 0;
            });
            if (stopping_ || stream->closed) {
                streams_.erase(stream);
                return false;
            }
            // A quiet stream writes a keep-alive now and then, as the service does; a client that has gone makes
            // that write fail, which ends the stream.
            std::string text = woken ? std::string() : std::string("event: keep-alive\ndata: null\n\n");
            // Writes at most `sendable` queued events. The rest stay queued until queueText,
            // sendWaitingEvents or releaseEvents makes them sendable.
            for (; stream->sendable > 0 && !stream->outgoing.empty(); --stream->sendable) {
                text += stream->outgoing.front();
                stream->outgoing.pop_front();
            }
            stream->sendable = 0;
            // A stream ends only once everything queued has been written, so a client sees
            // auth_revoked before the close.
            const bool end = stream->endAfterSending && stream->outgoing.empty();
            lock.unlock();
            // The write happens outside the lock, so a slow client does not hold up other
            // handlers.
            const bool written = sink.write(text.data(), text.size());
            if (!written || end) {
                std::lock_guard again(mutex_);
                stream->closed = true;
                streams_.erase(stream);
                return false;
            }
            return true;
        });
    });

    server_->Patch(R"(.*)", [this, take, location](const httplib::Request& req, httplib::Response& res) {
        if (take(req, res)) return;
        std::vector<std::string> path;
        if (!location(req.path, path)) {
            answerDatabaseError(res, 404, "Not found");
            return;
        }
        const auto children = platform::parseJson(req.body);
        std::unique_lock lock(mutex_);
        // Writes are numbered as they arrive. If holdWrites runs when 3 have arrived, writes 4 and
        // 5 wait. letWaitingWritesThrough then lets both through, while a 6th still waits.
        const std::size_t number = ++writesArrived_;
        ++writesWaiting_;
        changed_.wait(lock, [&] { return stopping_ || !writesHeld_ || number <= writesLetThrough_; });
        --writesWaiting_;
        if (stopping_) return;
        std::string refusal;
        // Authorisation happens after the wait, so tokens expired during a hold are refused.
        if (!authorise(req.has_param("auth") ? req.get_param_value("auth") : std::string(), path, refusal)) {
            answerDatabaseError(res, 401, refusal);
            return;
        }
        if (!children || !children->is_object()) {
            answerDatabaseError(res, 400, "Invalid data; couldn't parse JSON object.");
            return;
        }
        platform::updateDatabaseChildren(*data_, path, *children);
        ++writesApplied_;
        saveLocked();
        // Streams at or above this path get a "patch" event carrying the children.
        notifyChangeLocked(path, true, *children);
        res.set_content(platform::compactJson(*children), "application/json");
    });

    // A stand-in started again knows its listeners from its first answer: a request that came before the state
    // was read would find none and refuse their tokens.
    if (!stateFile.empty()) stateFileError_ = keepStateIn(std::move(stateFile));
    // Serving starts only after the state file has been read.
    serving_.start(*server_, port, "cloud stand-in");
}

// stopping_ is set and waiters are woken before the server stops, so stream providers and held
// PATCHes return instead of blocking shutdown.
CloudStandIn::~CloudStandIn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    serving_.stop();
}

std::string CloudStandIn::url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(serving_.port()) + std::string(pathAndQuery);
}

// The identity, token and database endpoints all point at the same base URL.
platform::CloudOptions CloudStandIn::options(const std::filesystem::path& folder) const {
    platform::CloudOptions options;
    options.identityEndpoint = platform::URL::make(url());
    options.tokenEndpoint = platform::URL::make(url());
    options.databaseURL = platform::URL::make(url());
    {
        std::lock_guard lock(mutex_);
        options.apiKey = requiredKey_;
    }
    options.keychainService = "no.vemora.test";
    options.keychainFile = folder / "Keychain.json";
    options.messagingStateFile = folder / "Messaging.json";
    options.pushSocket = folder / "push.socket";
    return options;
}

void CloudStandIn::requireApiKey(std::string key) {
    std::lock_guard lock(mutex_);
    requiredKey_ = std::move(key);
}

// The new interval applies to each stream's next wait, while a stream already waiting keeps its
// old deadline.
void CloudStandIn::setKeepAliveInterval(double seconds) {
    {
        std::lock_guard lock(mutex_);
        keepAliveInterval_ = seconds;
    }
    changed_.notify_all();
}

void CloudStandIn::setTokenLifetime(int seconds) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = seconds;
}

// A status of 0 turns the failure off.
void CloudStandIn::failSignUps(int status, std::string name) {
    std::lock_guard lock(mutex_);
    signUpFailure_ = status;
    signUpFailureName_ = std::move(name);
}

void CloudStandIn::failRefreshes(int status, std::string name) {
    std::lock_guard lock(mutex_);
    refreshFailure_ = status;
    refreshFailureName_ = std::move(name);
}

// Every database request with an existing ID token is then refused as expired. Each open stream
// gets auth_revoked and then ends. Refreshing still works and issues a fresh token.
void CloudStandIn::expireTokens() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [token, state] : idTokens_) state.expired = true;
        for (const auto& stream : streams_) {
            if (stream->closed || stream->endAfterSending) continue;
            queueText(*stream, "event: auth_revoked\ndata: \"credential is no longer valid\"\n\n");
            stream->endAfterSending = true;
        }
    }
    changed_.notify_all();
}

// After this, every refresh is answered with INVALID_REFRESH_TOKEN.
void CloudStandIn::forgetRefreshTokens() {
    std::lock_guard lock(mutex_);
    refreshTokens_.clear();
}

std::vector<std::string> CloudStandIn::userIds() const {
    std::lock_guard lock(mutex_);
    return users_;
}

Json CloudStandIn::value(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return platform::databaseValue(*data_, namesOf(path));
}

// Replaces the whole value at `path`, and matching streams get "put" events.
void CloudStandIn::setValue(std::string_view path, Json value) {
    {
        std::lock_guard lock(mutex_);
        const auto names = namesOf(path);
        platform::setDatabaseValue(*data_, names, value);
        saveLocked();
        notifyChangeLocked(names, false, value);
    }
    changed_.notify_all();
}

void CloudStandIn::dropStreams() {
    {
        std::lock_guard lock(mutex_);
        for (const auto& stream : streams_) stream->closed = true;
    }
    changed_.notify_all();
}

// `data` is sent as given, not encoded as JSON, and only to streams that are not closed or ending.
void CloudStandIn::sendEvent(const std::string& event, const std::string& data) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& stream : streams_) {
            if (!stream->closed && !stream->endAfterSending) {
                queueText(*stream, "event: " + event + "\ndata: " + data + "\n\n");
            }
        }
    }
    changed_.notify_all();
}

std::size_t CloudStandIn::openStreamCount() const {
    std::lock_guard lock(mutex_);
    std::size_t open = 0;
    for (const auto& stream : streams_) open += stream->closed || stream->endAfterSending ? 0 : 1;
    return open;
}

// Only ".json" requests count against `count`, each one using up one failure.
void CloudStandIn::failNextDatabaseRequests(int count, int status) {
    std::lock_guard lock(mutex_);
    databaseFailures_ = count;
    databaseFailureStatus_ = status;
}

void CloudStandIn::redirectNextRequests(int count) {
    std::lock_guard lock(mutex_);
    redirects_ = count;
}

std::vector<CloudRequest> CloudStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_.kept();
}

void CloudStandIn::keepAtMost(std::size_t count) {
    std::lock_guard lock(mutex_);
    requests_.keepAtMost(count);
}

RecentLog<CloudRequest>::Since CloudStandIn::requestsSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return requests_.since(from);
}

std::vector<CloudRequest> CloudStandIn::requests(std::string_view method, std::string_view path) const {
    std::vector<CloudRequest> found;
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) found.push_back(std::move(request));
    }
    return found;
}

void CloudStandIn::record(CloudRequest request) {
    std::lock_guard lock(mutex_);
    requests_.add(std::move(request));
}

// Under "users", a token may reach only its own uid's subtree. With user1's token, "/users/user2"
// is refused, while "/users" and other top-level paths are allowed.
bool CloudStandIn::authorise(const std::string& token, const std::vector<std::string>& path,
                             std::string& refusal) const {
    const auto found = idTokens_.find(token);
    if (token.empty() || found == idTokens_.end()) {
        refusal = "Permission denied";
        return false;
    }
    if (found->second.expired) {
        refusal = "Auth token is expired";
        return false;
    }
    if (!path.empty() && path.front() == "users" && path.size() >= 2 && path[1] != found->second.uid) {
        refusal = "Permission denied";
        return false;
    }
    return true;
}

// The serial is the counter value, which saveLocked uses to pick each user's newest token.
std::string CloudStandIn::issueIdToken(const std::string& uid) {
    const std::string token = "id-" + uid + "-" + std::to_string(++counter_);
    idTokens_[token] = Token{uid, false, counter_};
    return token;
}

// A missing file means starting empty with no error. Everything is parsed into locals first, so a
// failure part way through leaves the state untouched. The file is then renamed aside and an error
// text returned.
std::string CloudStandIn::keepStateIn(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    stateFile_ = std::move(file);
    std::error_code error;
    const auto text = platform::Files::readFile(stateFile_, error);
    if (!text) {
        if (error == std::errc::no_such_file_or_directory) return {};
        return "cannot read " + stateFile_.string() + ": " + error.message();
    }
    try {
        const auto state = platform::parseJson(*text);
        if (!state || !state->is_object()) throw std::runtime_error("not a JSON object");
        std::vector<std::string> users = state->at("users").get<std::vector<std::string>>();
        std::map<std::string, std::string> refreshTokens = state->at("refreshTokens");
        std::map<std::string, Token> idTokens;
        for (const auto& [token, uid] : state->at("idTokens").items()) {
            // Loaded tokens are not expired and get serial 0, so any token issued later counts as
            // newer.
            idTokens[token] = Token{uid.get<std::string>(), false, 0};
        }
        const int counter = state->at("counter").get<int>();
        users_ = std::move(users);
        refreshTokens_ = std::move(refreshTokens);
        idTokens_ = std::move(idTokens);
        // Taking the larger value keeps later names from reusing a number that is already saved.
        counter_ = std::max(counter_, counter);
        *data_ = state->at("data");
        return {};
    } catch (const std::exception& failure) {
        const auto aside = std::filesystem::path(stateFile_.string() + ".unreadable");
        std::filesystem::rename(stateFile_, aside, error);
        return stateFile_.string() + " could not be read (" + failure.what() + "); kept as " + aside.string() +
               ", starting empty";
    }
}

void CloudStandIn::saveLocked() {
    if (stateFile_.empty()) return;
    // Of the ID tokens, only each user's newest is kept: the one the app holds.
    std::map<std::string, const std::pair<const std::string, Token>*> newest;
    // For example, user1 holding id-user1-3 and id-user1-5 has only id-user1-5 saved. Expired
    // tokens are never saved.
    for (const auto& entry : idTokens_) {
        if (entry.second.expired) continue;
        auto& kept = newest[entry.second.uid];
        if (!kept || kept->second.serial < entry.second.serial) kept = &entry;
    }
    Json idTokens = Json::object();
    // Saved as a token-to-uid map, the shape keepStateIn reads.
    for (const auto& [uid, entry] : newest) idTokens[entry->first] = uid;
    const Json state{{"users", users_},
                     {"refreshTokens", refreshTokens_},
                     {"idTokens", std::move(idTokens)},
                     {"counter", counter_},
                     {"data", *data_}};
    std::error_code error;
    platform::Files::writeFileAtomically(stateFile_, state.dump(1), error);
}

void CloudStandIn::queueEvent(Stream& stream, const std::string& event, const Json& data) {
    queueText(stream, "event: " + event + "\ndata: " + platform::compactJson(data) + "\n\n");
}

// With events not held, everything queued becomes sendable at once. While they are held,
// `sendable` stays as it was, so new text waits.
void CloudStandIn::queueText(Stream& stream, std::string text) {
    stream.outgoing.push_back(std::move(text));
    if (!eventsHeld_) stream.sendable = stream.outgoing.size();
}

// Writes that have already arrived, including ones waiting now, may pass; only later ones wait.
void CloudStandIn::holdWrites() {
    std::lock_guard lock(mutex_);
    writesHeld_ = true;
    writesLetThrough_ = writesArrived_;
}

void CloudStandIn::letWaitingWritesThrough() {
    {
        std::lock_guard lock(mutex_);
        writesLetThrough_ = writesArrived_;
    }
    changed_.notify_all();
}

void CloudStandIn::releaseWrites() {
    {
        std::lock_guard lock(mutex_);
        writesHeld_ = false;
    }
    changed_.notify_all();
}

std::size_t CloudStandIn::writesWaiting() const {
    std::lock_guard lock(mutex_);
    return writesWaiting_;
}

std::size_t CloudStandIn::writesApplied() const {
    std::lock_guard lock(mutex_);
    return writesApplied_;
}

void CloudStandIn::holdEvents() {
    std::lock_guard lock(mutex_);
    eventsHeld_ = true;
}

// Sends what is queued now but keeps holding events queued later.
void CloudStandIn::sendWaitingEvents() {
    {
        std::lock_guard lock(mutex_);
        for (const auto& stream : streams_) stream->sendable = stream->outgoing.size();
    }
    changed_.notify_all();
}

void CloudStandIn::releaseEvents() {
    {
        std::lock_guard lock(mutex_);
        eventsHeld_ = false;
        for (const auto& stream : streams_) stream->sendable = stream->outgoing.size();
    }
    changed_.notify_all();
}

// A change at or below a stream's path gives a patch or put at the relative path: PATCH /users/a/b
// on a stream at /users/a gives "patch" at "/b". A change above it, such as setValue on /users,
// gives a put of the stream's whole value at "/". Unrelated paths give nothing.
void CloudStandIn::notifyChangeLocked(const std::vector<std::string>& path, bool patch, const Json& children) {
    for (const auto& stream : streams_) {
        if (stream->closed || stream->endAfterSending) continue;
        if (startsWith(path, stream->path)) {
            queueEvent(*stream, patch ? "patch" : "put",
                       Json{{"path", relative(path, stream->path.size())}, {"data", children}});
        } else if (startsWith(stream->path, path)) {
            queueEvent(*stream, "put", Json{{"path", "/"}, {"data", platform::databaseValue(*data_, stream->path)}});
        }
    }
    // Callers holding the lock notify after releasing it; the PATCH handler's change is picked up here.
    changed_.notify_all();
}

}  // namespace testing_support
