/*
 * Keeps the list of cast devices: those from the settings, plus services found over mDNS through
 * an Avahi threaded poll. The Browser runs the browse and resolve callbacks on Avahi's thread and
 * keeps its resolved map there. After each change it posts a full copy of that map to the main
 * queue, where setFound sorts and stores it. A weak pointer to alive_ lets those posted blocks
 * skip a discovery that is gone. Names from the network pass through plainCastDeviceName before
 * they are listed.
 */
#include "platform/cloud/cast/CastDiscovery.h"
#include "platform/cloud/cast/CastContext.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// Only the space and the no-break space (U+00A0) count as blanks; other whitespace is not trimmed.
bool isBlank(char32_t c) { return c == U' ' || c == 0xa0; }

}  // namespace

// Works on code points held as views into `name`, so multi-byte characters are kept or dropped
// whole. A byte that does not decode is skipped on its own.
std::string plainCastDeviceName(std::string_view name) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUTF8(name, at, c);
        if (length == 0) {
            ++at;
            continue;
        }
        // Drops the C0 and C1 controls, DEL, the line and paragraph separators, and the
        // bidirectional embedding, override and isolate marks.
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
                             (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (!control) characters.push_back(name.substr(at, length));
        at += length;
    }
    auto blank = [](std::string_view character) {
        char32_t c = 0;
        return decodeUTF8(character, 0, c) > 0 && isBlank(c);
    };
    while (!characters.empty() && blank(characters.front())) characters.erase(characters.begin());
    // Leading blanks are removed before the cut and trailing blanks after it. For example, 70
    // characters that begin with two spaces keep characters 3 to 66, then lose any blanks at the
    // end.
    if (characters.size() > kMaximumCastDeviceNameCharacters) characters.resize(kMaximumCastDeviceNameCharacters);
    while (!characters.empty() && blank(characters.back())) characters.pop_back();
    std::string plain;
    for (auto character : characters) plain += character;
    return plain;
}

CastDevice castDeviceFromService(const std::string& serviceName, const std::string& host, int port,
                                 const std::map<std::string, std::string>& txt) {
    CastDevice device;
    auto id = txt.find("id");
    // An empty TXT id counts as missing, so the service name is used.
    device.id = id != txt.end() && !id->second.empty() ? id->second : serviceName;
    auto name = txt.find("fn");
    device.name = plainCastDeviceName(name != txt.end() ? name->second : std::string());
    // The fallback also covers a name that is present but left empty by plainCastDeviceName.
    if (device.name.empty()) device.name = plainCastDeviceName(serviceName);
    device.host = host;
    device.port = port;
    return device;
}

// The search on Avahi's thread: the browser, a resolver per service, and the services resolved so far.
struct CastDiscovery::Browser {
    CastDiscovery* owner = nullptr;
    // A weak copy of the owner's alive_.
    std::weak_ptr<int> alive;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    // Touched on Avahi's thread only.
    std::map<std::string, CastDevice> resolved;

    // The poll is stopped first, so no callback is running while the browser and the client are
    // freed; the poll itself is freed last.
    ~Browser() {
        if (poll) avahi_threaded_poll_stop(poll);
        if (browser) avahi_service_browser_free(browser);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }

    // Posts every resolved device, in map order by service name. The owner is touched only if
    // alive still locks on the main thread.
    void publish() {
        std::vector<CastDevice> devices;
        for (const auto& [name, device] : resolved) devices.push_back(device);
        DispatchQueue::main().async([owner = owner, alive = alive, devices = std::move(devices)]() mutable {
            if (alive.lock()) owner->setFound(std::move(devices));
        });
    }

    static void resolvedService(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                                uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Browser*>(userdata);
        // A service already held may be updated even at the cap; a new one is taken only while
        // fewer than kMaximumFoundCastDevices are held.
        const bool room = name && (self->resolved.count(name) > 0 || self->resolved.size() < kMaximumFoundCastDevices);
        if (event == AVAHI_RESOLVER_FOUND && name && address && room) {
            char host[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(host, sizeof host, address);
            std::map<std::string, std::string> pairs;
            for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
                char* key = nullptr;
                char* value = nullptr;
                // A key without a value is stored with an empty value; both strings come allocated
                // from Avahi and are freed here.
                if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0) {
                    if (key) pairs[key] = value ? value : "";
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            // Keyed by service name, so resolving the same service again replaces its entry.
            self->resolved[name] = castDeviceFromService(name, host, port, pairs);
            self->publish();
        }
        // The resolver is freed after its result, whatever the event, including failures and
        // services passed over.
        avahi_service_resolver_free(resolver);
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Browser*>(userdata);
        if (event == AVAHI_BROWSER_NEW) {
            // IPv4 addresses, where a device has one: they need no interface to reach.
            avahi_service_resolver_new(self->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                       AvahiLookupFlags(0), resolvedService, self);
        } else if (event == AVAHI_BROWSER_REMOVE && name) {
            // Publishes only when a held service was actually removed.
            if (self->resolved.erase(name) > 0) self->publish();
        } else if (event == AVAHI_BROWSER_FAILURE) {
            CastLogger::log("the search for devices on the network failed", __func__);
        }
    }
};

CastDiscovery::CastDiscovery(std::vector<CastDevice> configured) : configured_(std::move(configured)) {}

// stop ends Avahi's thread first; resetting alive_ then makes blocks already posted to the main
// queue skip setFound.
CastDiscovery::~CastDiscovery() {
    stop();
    alive_.reset();
}

void CastDiscovery::start() {
    MAIN_THREAD_ONLY();
    // Each failure path below logs and returns with browser_ still null. The local Browser's
    // destructor then frees whatever was made, and a later start tries again.
    if (browser_) return;
    auto browser = std::make_unique<Browser>();
    browser->owner = this;
    browser->alive = alive_;
    browser->poll = avahi_threaded_poll_new();
    int error = 0;
    if (browser->poll) {
        browser->client = avahi_client_new(avahi_threaded_poll_get(browser->poll), AvahiClientFlags(0), nullptr,
                                           nullptr, &error);
    }
    if (!browser->client) {
        CastLogger::log(std::string("no mDNS daemon answers (") + avahi_strerror(error) +
                        "); only the devices of the settings are listed",
                        __func__);
        return;
    }
    browser->browser = avahi_service_browser_new(browser->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kCastServiceType,
                                                 nullptr, AvahiLookupFlags(0), Browser::browsed, browser.get());
    // The browser is made before the poll thread starts, and owner and alive are set even earlier,
    // so the callbacks see them filled.
    if (!browser->browser || avahi_threaded_poll_start(browser->poll) < 0) {
        CastLogger::log("the search for devices on the network could not start; only the devices of the settings "
                        "are listed",
                        __func__);
        return;
    }
    browser_ = std::move(browser);
}

void CastDiscovery::stop() { MAIN_THREAD_ONLY(); browser_.reset(); }

bool CastDiscovery::isSearching() const { MAIN_THREAD_ONLY(); return browser_ != nullptr; }

std::vector<CastDevice> CastDiscovery::devices() const {
    MAIN_THREAD_ONLY();
    auto all = configured_;
    for (const auto& device : found_) {
        const bool listed = std::any_of(all.begin(), all.end(), [&](const CastDevice& known) {
            return known.id == device.id || (known.host == device.host && known.port == device.port);
        });
        if (!listed) all.push_back(device);
    }
    return all;
}

void CastDiscovery::setFound(std::vector<CastDevice> found) {
    MAIN_THREAD_ONLY();
    // A stable sort by the bytes of the name, so devices with equal names keep the order of their
    // service names.
    std::stable_sort(found.begin(), found.end(),
                     [](const CastDevice& a, const CastDevice& b) { return a.name < b.name; });
    found_ = std::move(found);
}

}  // namespace platform
