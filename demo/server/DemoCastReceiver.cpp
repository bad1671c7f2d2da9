#include "DemoCastReceiver.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <gst/gst.h>

#include <mutex>
#include <string>

#include "platform/cloud/cast/CastDiscovery.h"
#include "platform/foundation/JSON.h"
#include "platform/media/AudioOutput.h"

namespace demo {

std::optional<platform::Json> castMediaForChannel(std::string_view channelText) {
    const auto channel = platform::parseJson(channelText);
    if (!channel || !channel->is_object()) return std::nullopt;
    const auto name = platform::jsonString(*channel, "name");
    const auto streams = channel->find("streams");
    if (!name || streams == channel->end() || !streams->is_array()) return std::nullopt;
    for (const auto& stream : *streams) {
        if (!stream.is_object() || platform::jsonString(stream, "quality").value_or("") != "low") continue;
        const auto url = platform::jsonString(stream, "url").value_or("");
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) continue;
        return platform::Json{{"contentId", url},
                              {"streamType", "LIVE"},
                              {"contentType", "audio/" + platform::jsonString(stream, "type").value_or("mpeg")},
                              {"metadata", {{"metadataType", 0}, {"title", *name}, {"subtitle", "Direkte"}}}};
    }
    return std::nullopt;
}

// Plays one stream at a time into the sink the app's players choose (VEMORA_AUDIO_SINK's, else the sound card,
// else a silent one); the receiver has no sound-server session of its own, so the sound card plays through the
// sound server where one runs.
struct DemoCastReceiver::Player {
    std::mutex mutex;
    GstElement* playbin = nullptr;
    std::string playing;

    ~Player() { stop(); }

    void play(const std::string& uri) {
        std::lock_guard lock(mutex);
        stopLocked();
        playbin = gst_element_factory_make("playbin", nullptr);
        if (!playbin) return;
        if (GstElement* sink = platform::makeAudioSink()) g_object_set(playbin, "audio-sink", sink, nullptr);
        g_object_set(playbin, "video-sink", gst_element_factory_make("fakesink", nullptr), "uri", uri.c_str(),
                     nullptr);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        playing = uri;
    }
    void stop() {
        std::lock_guard lock(mutex);
        stopLocked();
    }
    std::string uri() {
        std::lock_guard lock(mutex);
        return playing;
    }
    void stopLocked() {
        playing.clear();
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
    // Without a sound card the sound card's sink would only fail, loudly, at every load: said once instead.
    const auto facts = platform::currentAudioOutputFacts();
    if (output_ && platform::hasNoAudioOutput(facts)) {
        output_(std::string("Notice: there is no sound card: ") + kDemoCastReceiverName + " plays into a silent sink (" +
                platform::audioSinkDescription(facts) + ")");
    }
    receiver_.setOnLoad([this](const platform::Json& media) {
        const auto contentId = media.value("contentId", std::string());
        // The stream that plays already goes on (a sender loads what was reported before it names a channel).
        if (!contentId.empty() && contentId == player_->uri()) return;
        if (output_) output_(std::string(kDemoCastReceiverName) + " plays " + contentId);
        if (contentId.rfind("http://", 0) == 0 || contentId.rfind("https://", 0) == 0) player_->play(contentId);
    });
    // The sender tells the current channel as its feed object: the receiver follows it to that channel's low
    // stream and reports the channel's name as the title, as the broadcaster's receiver application does.
    receiver_.setOnText([this](const std::string&, const std::string& text) {
        const auto media = castMediaForChannel(text);
        if (!media) return;
        const auto contentId = media->value("contentId", std::string());
        if (player_->uri() != contentId) {
            if (output_) output_(std::string(kDemoCastReceiverName) + " plays " + contentId);
            player_->play(contentId);
        }
        receiver_.reportMedia(*media, "PLAYING");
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
