// The web source of the media players: a GStreamer push source reading http and https addresses with libcurl.
//
// Everything happens on the thread that asks for data (the source's streaming thread): it starts the transfer,
// drives libcurl until bytes have come and hands them on, so the socket is read only as fast as the pipeline
// takes the audio, and the source keeps no thread or session of its own that could outlive it. A flushing seek
// (a player's seek or speed change) drops the transfer under way, whatever state it is in (still reading, or
// its whole body already arrived but not yet handed on), and the next read asks for the new position with a
// range request. A host that answers a range request with the whole body is read from the start, the bytes
// before the position skipped. Where the address was redirected, the source answers the URI query with the
// address it was led to, against which a playlist's relative addresses are resolved.
//
// A transfer that breaks off (the connection is reset, nothing comes for stallSeconds) is asked for again from
// the first byte not handed on; after attemptsWithoutProgress failures in a row without a byte, or an HTTP error
// status, the source fails with an error naming the reason.

#include <curl/curl.h>
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Text.h"
#include "platform/media/WebOnlySources.h"

namespace platform {

namespace {

constexpr long connectTimeoutSeconds = 15;
// A transfer bringing less than a byte a second for this long has stalled.
constexpr long stallSeconds = 30;
constexpr int attemptsWithoutProgress = 3;
// How long the streaming thread waits on the network at a time; an unlock (flush, stop) wakes it at once.
constexpr int pollMilliseconds = 1000;

// What the source knows of its address and its transfer. The streaming thread, seeks and state changes reach
// it under GStreamer's own serialisation (a seek holds the stream lock; start and stop run while no data is
// asked for); `mutex` guards what other threads reach: the addresses, the multi handle and the flushing flag.
struct Reader {
    std::mutex mutex;
    std::string uri;
    std::string redirectedTo;  // the address the last response came from, when not `uri`
    CURLM* multi = nullptr;
    bool flushing = false;

    CURL* easy = nullptr;
    std::string received;       // bytes of the transfer not yet handed on
    bool done = false;          // the transfer has ended, with `result`
    CURLcode result = CURLE_OK;
    bool responseChecked = false;
    std::uint64_t skip = 0;     // bytes still to drop: a range request answered with the whole body
    std::optional<std::uint64_t> rangeTotal;  // from the response's Content-Range
    int failures = 0;           // transfers that failed in a row without a byte

    std::uint64_t position = 0;  // the offset of the next byte handed on
    std::int64_t stop = -1;      // the first byte not asked for, -1 for the end
    std::optional<std::uint64_t> size;
};

struct WebSource {
    GstPushSrc parent;
    Reader* reader;
};

struct WebSourceClass {
    GstPushSrcClass parent;
};

GstPushSrcClass* parentClass = nullptr;

Reader& readerOf(gpointer instance) { return *reinterpret_cast<WebSource*>(instance)->reader; }

bool isWebScheme(const gchar* address) {
    gchar* scheme = address ? gst_uri_get_protocol(address) : nullptr;
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    return web;
}

// --- The URI handler ---

GstURIType uriType(GType) { return GST_URI_SRC; }

const gchar* const* uriProtocols(GType) {
    static const gchar* const protocols[] = {"http", "https", nullptr};
    return protocols;
}

gchar* uri(GstURIHandler* handler) {
    Reader& reader = readerOf(handler);
    std::lock_guard lock(reader.mutex);
    return reader.uri.empty() ? nullptr : g_strdup(reader.uri.c_str());
}

gboolean setUri(GstURIHandler* handler, const gchar* address, GError** error) {
    if (!isWebScheme(address)) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "only http and https are read");
        return FALSE;
    }
    Reader& reader = readerOf(handler);
    std::lock_guard lock(reader.mutex);
    reader.uri = address;
    reader.redirectedTo.clear();
    return TRUE;
}

void initUriHandler(gpointer interface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(interface);
    handler->get_type = uriType;
    handler->get_protocols = uriProtocols;
    handler->get_uri = uri;
    handler->set_uri = setUri;
}

// --- The transfer ---

// The total length from "Content-Range: bytes <first>-<last>/<total>" ("*" when the host does not say).
std::optional<std::uint64_t> rangeTotalOf(std::string_view value) {
    const auto slash = value.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view total = value.substr(slash + 1);
    while (!total.empty() && (total.back() == '\r' || total.back() == '\n' || total.back() == ' ')) {
        total.remove_suffix(1);
    }
    const auto number = decimalInteger(total);
    if (!number || *number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*number);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& reader = *static_cast<Reader*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        reader.rangeTotal.reset();  // a new response (after a redirect): only the last one counts
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string name = asciiLowercased(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "content-range") reader.rangeTotal = rangeTotalOf(value);
    return length;
}

// The item's length, once known: where reading ends, and the duration in bytes the demuxers ask for.
void learnSize(GstBaseSrc* source, Reader& reader, std::uint64_t size) {
    if (reader.size == size) return;
    reader.size = size;
    GST_OBJECT_LOCK(source);
    source->segment.duration = static_cast<gint64>(size);
    GST_OBJECT_UNLOCK(source);
    gst_element_post_message(GST_ELEMENT(source), gst_message_new_duration_changed(GST_OBJECT(source)));
}

// The first bytes of a response: its length, and whether it is the part asked for or the whole body.
void checkResponse(GstBaseSrc* source, Reader& reader) {
    reader.responseChecked = true;
    char* effective = nullptr;
    if (curl_easy_getinfo(reader.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        std::lock_guard lock(reader.mutex);
        reader.redirectedTo = effective == reader.uri ? std::string() : std::string(effective);
    }
    long status = 0;
    curl_easy_getinfo(reader.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206) {
        if (reader.rangeTotal) learnSize(source, reader, *reader.rangeTotal);
        return;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(reader.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        learnSize(source, reader, static_cast<std::uint64_t>(length));
    }
    // The whole body, though a part was asked for: what lies before the position is dropped.
    reader.skip = reader.position;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* source = static_cast<GstBaseSrc*>(context);
    Reader& reader = readerOf(source);
    const std::size_t length = size * count;
    if (!reader.responseChecked) checkResponse(source, reader);
    std::string_view bytes(data, length);
    const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(reader.skip, bytes.size()));
    reader.skip -= dropped;
    bytes.remove_prefix(dropped);
    reader.received.append(bytes);
    return length;
}

void endTransfer(Reader& reader) {
    if (reader.easy) {
        curl_multi_remove_handle(reader.multi, reader.easy);
        curl_easy_cleanup(reader.easy);
        reader.easy = nullptr;
    }
    reader.received.clear();
    reader.done = false;
    reader.result = CURLE_OK;
    reader.responseChecked = false;
    reader.skip = 0;
    reader.rangeTotal.reset();
}

// Where reading ends: the stop asked for, else the item's length when known.
std::optional<std::uint64_t> endOf(const Reader& reader) {
    std::optional<std::uint64_t> end = reader.size;
    if (reader.stop >= 0) end = end ? std::min(*end, static_cast<std::uint64_t>(reader.stop)) : reader.stop;
    return end;
}

bool beginTransfer(GstBaseSrc* source, Reader& reader) {
    std::string address;
    {
        std::lock_guard lock(reader.mutex);
        address = reader.uri;
    }
    if (address.empty()) {
        GST_ELEMENT_ERROR(source, RESOURCE, NOT_FOUND, ("no address to read"), (nullptr));
        return false;
    }
    reader.easy = curl_easy_init();
    if (!reader.easy) {
        GST_ELEMENT_ERROR(source, RESOURCE, OPEN_READ, ("cannot start a transfer"), (nullptr));
        return false;
    }
    CURL* easy = reader.easy;
    readWebOnly(easy, address);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, source);
    if (reader.position > 0 || reader.stop >= 0) {
        std::string range = std::to_string(reader.position) + "-";
        if (reader.stop >= 0) range += std::to_string(reader.stop - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    std::lock_guard lock(reader.mutex);
    curl_multi_add_handle(reader.multi, easy);
    return true;
}

bool isFlushing(Reader& reader) {
    std::lock_guard lock(reader.mutex);
    return reader.flushing;
}

// Lets libcurl read what has come; waits for the network when nothing has.
void driveTransfer(Reader& reader) {
    int running = 0;
    curl_multi_perform(reader.multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(reader.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == reader.easy) {
            reader.done = true;
            reader.result = message->data.result;
        }
    }
    if (reader.received.empty() && !reader.done) curl_multi_poll(reader.multi, nullptr, 0, pollMilliseconds, nullptr);
}

GstBuffer* handOn(Reader& reader) {
    const std::size_t length = reader.received.size();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, length, nullptr);
    gst_buffer_fill(buffer, 0, reader.received.data(), length);
    GST_BUFFER_OFFSET(buffer) = reader.position;
    GST_BUFFER_OFFSET_END(buffer) = reader.position + length;
    reader.position += length;
    reader.received.clear();
    reader.failures = 0;
    return buffer;
}

// --- The source ---

GstFlowReturn create(GstPushSrc* push, GstBuffer** buffer) {
    auto* source = GST_BASE_SRC(push);
    Reader& reader = readerOf(push);
    for (;;) {
        if (isFlushing(reader)) return GST_FLOW_FLUSHING;
        if (!reader.received.empty()) {
            *buffer = handOn(reader);
            return GST_FLOW_OK;
        }
        if (!reader.easy) {
            const auto end = endOf(reader);
            if (end && reader.position >= *end) return GST_FLOW_EOS;
            if (!beginTransfer(source, reader)) return GST_FLOW_ERROR;
            continue;
        }
        if (!reader.done) {
            driveTransfer(reader);
            continue;
        }
        const CURLcode result = reader.result;
        long status = 0;
        curl_easy_getinfo(reader.easy, CURLINFO_RESPONSE_CODE, &status);
        endTransfer(reader);
        if (result == CURLE_OK) return GST_FLOW_EOS;
        // Asked for a position at (or past) the end.
        if (status == 416) return GST_FLOW_EOS;
        if (result == CURLE_HTTP_RETURNED_ERROR) {
            GST_ELEMENT_ERROR(source, RESOURCE, NOT_FOUND, ("the host answered %ld", status), (nullptr));
            return GST_FLOW_ERROR;
        }
        if (++reader.failures >= attemptsWithoutProgress) {
            GST_ELEMENT_ERROR(source, RESOURCE, READ, ("%s", curl_easy_strerror(result)), (nullptr));
            return GST_FLOW_ERROR;
        }
    }
}

gboolean doSeek(GstBaseSrc* source, GstSegment* segment) {
    Reader& reader = readerOf(source);
    if (segment->format != GST_FORMAT_BYTES || segment->rate < 0) return FALSE;
    const std::uint64_t start = segment->start;
    const std::int64_t stop = segment->stop == static_cast<guint64>(-1) ? -1 : static_cast<std::int64_t>(segment->stop);
    // Reading on from where the transfer under way stands needs no new request.
    if (reader.easy && start == reader.position && stop == reader.stop) return TRUE;
    endTransfer(reader);
    reader.position = start;
    reader.stop = stop;
    reader.failures = 0;
    return TRUE;
}

// Every host can be seeked in: one that ignores ranges is read from the start (see the top of the file).
gboolean isSeekable(GstBaseSrc*) { return TRUE; }

gboolean query(GstBaseSrc* source, GstQuery* query) {
    if (GST_QUERY_TYPE(query) != GST_QUERY_URI) {
        return GST_BASE_SRC_CLASS(parentClass)->query(source, query);
    }
    Reader& reader = readerOf(source);
    std::lock_guard lock(reader.mutex);
    gst_query_set_uri(query, reader.uri.c_str());
    if (!reader.redirectedTo.empty()) gst_query_set_uri_redirection(query, reader.redirectedTo.c_str());
    return TRUE;
}

gboolean size(GstBaseSrc* source, guint64* length) {
    const Reader& reader = readerOf(source);
    if (!reader.size) return FALSE;
    *length = *reader.size;
    return TRUE;
}

gboolean start(GstBaseSrc* source) {
    Reader& reader = readerOf(source);
    CURLM* multi = curl_multi_init();
    if (!multi) {
        GST_ELEMENT_ERROR(source, RESOURCE, OPEN_READ, ("cannot start reading"), (nullptr));
        return FALSE;
    }
    {
        std::lock_guard lock(reader.mutex);
        reader.multi = multi;
    }
    reader.position = 0;
    reader.stop = -1;
    reader.size.reset();
    reader.failures = 0;
    return TRUE;
}

gboolean stop(GstBaseSrc* source) {
    Reader& reader = readerOf(source);
    endTransfer(reader);
    std::lock_guard lock(reader.mutex);
    if (reader.multi) curl_multi_cleanup(reader.multi);
    reader.multi = nullptr;
    return TRUE;
}

// Wakes a streaming thread waiting on the network: the source is flushing or stopping.
gboolean unlock(GstBaseSrc* source) {
    Reader& reader = readerOf(source);
    std::lock_guard lock(reader.mutex);
    reader.flushing = true;
    if (reader.multi) curl_multi_wakeup(reader.multi);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* source) {
    Reader& reader = readerOf(source);
    std::lock_guard lock(reader.mutex);
    reader.flushing = false;
    return TRUE;
}

void finalize(GObject* object) {
    auto* source = reinterpret_cast<WebSource*>(object);
    delete source->reader;
    source->reader = nullptr;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void initClass(gpointer klass, gpointer) {
    parentClass = static_cast<GstPushSrcClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sourceTemplate);
    gst_element_class_set_static_metadata(element, "Web source", "Source/Network",
                                          "Reads http and https addresses with libcurl", "Vemora");
    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->do_seek = doSeek;
    base->is_seekable = isSeekable;
    base->get_size = size;
    base->query = query;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}

void initInstance(GTypeInstance* instance, gpointer) {
    auto* source = reinterpret_cast<WebSource*>(instance);
    source->reader = new Reader;
    gst_base_src_set_format(GST_BASE_SRC(instance), GST_FORMAT_BYTES);
}

GType webSourceType() {
    const GType type =
        g_type_register_static_simple(GST_TYPE_PUSH_SRC, "VemoraWebSource", sizeof(WebSourceClass),
                                      initClass, sizeof(WebSource), initInstance, static_cast<GTypeFlags>(0));
    static const GInterfaceInfo handlerInfo{initUriHandler, nullptr, nullptr};
    g_type_add_interface_static(type, GST_TYPE_URI_HANDLER, &handlerInfo);
    return type;
}

// Above every other source of https addresses, below the refusing source (which claims no web scheme).
guint webSourceRank() {
    guint highest = GST_RANK_PRIMARY;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_SRC, GST_RANK_NONE);
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) continue;
        const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
        for (; protocols && *protocols; ++protocols) {
            if (g_ascii_strcasecmp(*protocols, "https") != 0) continue;
            highest = std::max(highest, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
            break;
        }
    }
    gst_plugin_feature_list_free(factories);
    return std::min(highest + 1, kRefusingSourceRank - 1);
}

}  // namespace

bool installWebSource() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
        installed = gst_element_register(nullptr, kWebSourceName, webSourceRank(), webSourceType());
    });
    return installed;
}

}  // namespace platform
