#include "DemoCastReceiver.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <gst/gst.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/cloud/cast/CastDiscovery.h"

namespace demo {

// Plays one stream at a time through the audio sink the app would use (VEMORA_AUDIO_SINK), else the sound card.
struct DemoCastReceiver::Player {
    std::mutex mutex;
    GstElement* playbin = nullptr;

    ~Player() { stop(); }

    void play(const std::string& uri) {
        std::lock_guard lock(mutex);
        stopLocked();
        playbin = gst_element_factory_make("playbin", nullptr);
        if (!playbin) return;
        const char* sinkDescription = std::getenv("VEMORA_AUDIO_SINK");
        GError* error = nullptr;
        GstElement* sink = gst_parse_bin_from_description(
            sinkDescription && *sinkDescription ? sinkDescription : "autoaudiosink", TRUE, &error);
        if (error) g_error_free(error);
        if (sink) g_object_set(playbin, "audio-sink", sink, nullptr);
        g_object_set(playbin, "video-sink", gst_element_factory_make("fakesink", nullptr), "uri", uri.c_str(),
                     nullptr);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    }
    void stop() {
        std::lock_guard lock(mutex);
        stopLocked();
    }
    void stopLocked() {
        if (!playbin) return;
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        playbin = nullptr;
    }
};

// The mDNS announcement, while an Avahi daemon answers.
struct DemoCastReceiver::Announcement {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;

    ~Announcement() {
        if (poll) avahi_threaded_poll_stop(poll);
        if (group) avahi_entry_group_free(group);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }
};

DemoCastReceiver::DemoCastReceiver(int port, std::function<void(std::string_view)> output)
    : output_(std::move(output)), player_(std::make_unique<Player>()) {
    gst_init(nullptr, nullptr);
    receiver_.setOnLoad([this](const platform::Json& media) {
        const auto contentId = media.value("contentId", std::string());
        if (output_) output_(std::string(kDemoCastReceiverName) + " plays " + contentId);
        if (contentId.rfind("http://", 0) == 0 || contentId.rfind("https://", 0) == 0) player_->play(contentId);
    });
    receiver_.setOnStop([this] {
        if (output_) output_(std::string(kDemoCastReceiverName) + " stopped");
        player_->stop();
    });
    receiver_.start(port);

    auto announcement = std::make_unique<Announcement>();
    announcement->poll = avahi_threaded_poll_new();
    int error = 0;
    if (announcement->poll) {
        announcement->client = avahi_client_new(avahi_threaded_poll_get(announcement->poll), AvahiClientFlags(0),
                                                nullptr, nullptr, &error);
    }
    if (announcement->client) announcement->group = avahi_entry_group_new(announcement->client, nullptr, nullptr);
    const std::string friendlyName = std::string("fn=") + kDemoCastReceiverName;
    const bool announced =
        announcement->group &&
        avahi_entry_group_add_service(announcement->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                      kDemoCastReceiverName, platform::kCastServiceType, nullptr, nullptr,
                                      static_cast<uint16_t>(receiver_.port()), "id=vemora-demo-mottaker",
                                      friendlyName.c_str(), "md=Vemora demo", nullptr) == 0 &&
        avahi_entry_group_commit(announcement->group) == 0 && avahi_threaded_poll_start(announcement->poll) == 0;
    if (announced) {
        announcement_ = std::move(announcement);
    } else if (output_) {
        output_(std::string(kDemoCastReceiverName) + " is not announced over mDNS (" +
                (announcement->client ? "the announcement failed" : avahi_strerror(error)) +
                "); the app lists it from its settings");
    }
}

DemoCastReceiver::~DemoCastReceiver() {
    announcement_.reset();
    receiver_.stop();
    player_->stop();
}

}  // namespace demo
