#include "support/standins/MapsServicesStandIn.h"

#include <chrono>
#include <utility>

#include <httplib.h>

#include "support/standins/InterstitialStandIn.h"

namespace testing_support {

MapsServicesStandIn::MapsServicesStandIn(std::string key)
    : key_(std::move(key)), server_(std::make_unique<httplib::Server>()) {
    // One request per connection, so that tearing the stand-in down never waits for an idle connection.
    server_->set_keep_alive_max_count(1);
    for (const char* path : {kDirectionsPath, kDistanceMatrixPath}) {
        server_->Get(path, [this, path](const httplib::Request& req, httplib::Response& res) { serve(req, res, path); });
    }
    serving_.start(*server_, 0, "maps services stand-in");
}

MapsServicesStandIn::~MapsServicesStandIn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    serving_.stop();
}

std::string MapsServicesStandIn::host() const { return "http://127.0.0.1:" + std::to_string(serving_.port()); }

void MapsServicesStandIn::setDirectionsAnswer(std::string json) {
    std::lock_guard lock(mutex_);
    answers_[kDirectionsPath] = std::move(json);
}

void MapsServicesStandIn::setDistanceMatrixAnswer(std::string json) {
    std::lock_guard lock(mutex_);
    answers_[kDistanceMatrixPath] = std::move(json);
}

void MapsServicesStandIn::answerWith(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void MapsServicesStandIn::delayAnswers(double seconds) {
    std::lock_guard lock(mutex_);
    delay_ = seconds;
}

void MapsServicesStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        delay_ = 0;
    }
    released_.notify_all();
}

std::vector<MapsServicesStandIn::Request> MapsServicesStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_.kept();
}

void MapsServicesStandIn::serve(const httplib::Request& req, httplib::Response& res, const char* path) {
    Request request{path, {}, std::nullopt};
    const auto question = req.target.find('?');
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    const auto parameters = InterstitialStandIn::queryParameters(request.query);
    if (const auto found = parameters.find("key"); found != parameters.end()) request.key = found->second;

    std::unique_lock lock(mutex_);
    requests_.add(request);
    const auto letGo = [this] { return stopping_ || delay_ == 0; };
    if (delay_ < 0) {
        released_.wait(lock, letGo);
    } else if (delay_ > 0) {
        released_.wait_for(lock, std::chrono::duration<double>(delay_), letGo);
    }
    const Answer answer = answer_;
    const auto canned = answers_.find(path);
    const std::string body = canned == answers_.end() ? "{}" : canned->second;
    lock.unlock();

    switch (answer) {
        case Answer::dropConnection: {
            // A length announced and only part of it sent: the client sees the connection end mid-body.
            auto sent = std::make_shared<std::string>(body + std::string(64, ' '));
            res.set_content_provider(sent->size() * 2, "application/json",
                                     [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write(sent->data(), sent->size() / 2);
                                         return false;
                                     });
            return;
        }
        case Answer::htmlErrorPage:
            res.status = 502;
            res.set_content("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                            "<body><h1>Bad Gateway</h1></body></html>\n",
                            "text/html; charset=UTF-8");
            return;
        case Answer::canned:
            break;
    }
    if (request.key != key_) {
        const bool directions = std::string_view(path) == kDirectionsPath;
        res.set_content(std::string("{\"error_message\":\"The provided API key is invalid.\",") +
                            (directions ? "\"routes\":[]," : "\"destination_addresses\":[],\"origin_addresses\":[],\"rows\":[],") +
                            "\"status\":\"REQUEST_DENIED\"}",
                        "application/json; charset=UTF-8");
        return;
    }
    res.set_content(body, "application/json; charset=UTF-8");
}

}  // namespace testing_support
