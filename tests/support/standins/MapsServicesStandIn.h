#pragma once
// A stand-in for the maps web services on 127.0.0.1, for the directions and distance-matrix calls:
//
//   GET /maps/api/directions/json?origin=..&destination=..&key=..&language=..
//   GET /maps/api/distancematrix/json?origins=..&destinations=..&key=..&language=..
//
// Each call is answered with the canned JSON the test set for it (an empty object until then), or, when the key is
// not the stand-in's, with {"status": "REQUEST_DENIED", "error_message": ..} and no routes or rows, as the
// services answer a wrong key. Every request is recorded with its path and its query as sent. Answers can be held
// (for a time, or until released), cut off mid-body (a dropped connection), or an HTML error page (502).

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

class MapsServicesStandIn {
public:
    static constexpr const char* kDirectionsPath = "/maps/api/directions/json";
    static constexpr const char* kDistanceMatrixPath = "/maps/api/distancematrix/json";

    enum class Answer {
        // The canned JSON (or the denial for a wrong key).
        canned,
        // The connection is closed after part of the body.
        dropConnection,
        // 502 with an HTML page.
        htmlErrorPage,
    };

    struct Request {
        std::string path;
        // The query as it was sent.
        std::string query;
        // The "key" parameter decoded; missing when not sent.
        std::optional<std::string> key;
    };

    // Serves on a free port of 127.0.0.1, accepting `key`.
    explicit MapsServicesStandIn(std::string key);
    ~MapsServicesStandIn();
    MapsServicesStandIn(const MapsServicesStandIn&) = delete;
    MapsServicesStandIn& operator=(const MapsServicesStandIn&) = delete;

    // The value to set as the app's "MapsWebServicesHost" ("http://127.0.0.1:<port>").
    std::string host() const;
    const std::string& key() const { return key_; }

    // The JSON text the following calls of that service are answered with.
    void setDirectionsAnswer(std::string json);
    void setDistanceMatrixAnswer(std::string json);
    // How the following calls are answered.
    void answerWith(Answer answer);
    // Each call waits `seconds` before its answer (negative: until `release()` or the stand-in stops).
    void delayAnswers(double seconds);
    // Lets every waiting answer go, and answers at once from now on.
    void release();

    std::vector<Request> requests() const;

private:
    void serve(const httplib::Request& req, httplib::Response& res, const char* path);

    const std::string key_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    Answer answer_ = Answer::canned;
    double delay_ = 0;
    std::map<std::string, std::string, std::less<>> answers_;
    RecentLog<Request> requests_;
};

}  // namespace testing_support
