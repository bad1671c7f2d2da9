/*
 * Keeps the media players on web addresses: a GStreamer source type that claims every non-web URI
 * scheme and fails when started, and a libcurl setup limited to http and https.
 * refuseNonWebSources, once per process, gathers the schemes of the registry's sources, adds
 * "file", builds the NULL-ended list the URI handler reports, then registers the type at
 * kRefusingSourceRank. Each element stores the address it is given and, on start, posts an
 * open-read error naming its scheme. claimedSchemeList points into claimedSchemes' strings, so
 * neither may change after registration.
 */
#include "platform/media/WebOnlySources.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// Ties the header's rank to GStreamer's primary rank at compile time, so a different primary value
// breaks the build rather than the ordering.
static_assert(kRefusingSourceRank == GST_RANK_PRIMARY * 16);

// GstBaseSrc comes first so GObject casts of the instance land on it; uri owns a g_strdup copy,
// replaced in setUri and freed in finalize.
struct RefusingSource {
    GstBaseSrc parent;
    gchar* uri;
};

struct RefusingSourceClass {
    GstBaseSrcClass parent;
};

// The schemes claimed: those of every source installed when the refusing source was, but http and https. Filled
// once, before the type is registered, and never changed after.
std::vector<std::string> claimedSchemes;
// The c_str pointers of claimedSchemes plus a closing nullptr, the form GStreamer reads protocol
// lists in.
std::vector<const gchar*> claimedSchemeList;

RefusingSource* asRefusingSource(gpointer instance) { return reinterpret_cast<RefusingSource*>(instance); }

GstURIType uriType(GType) { return GST_URI_SRC; }

// Every instance reports the same list, complete before the type exists.
const gchar* const* uriProtocols(GType) { return claimedSchemeList.data(); }

// Returns a fresh copy, which the caller frees, taken under the object lock since setUri may
// replace the string from another thread.
gchar* uri(GstURIHandler* handler) {
    GST_OBJECT_LOCK(handler);
    gchar* copy = g_strdup(asRefusingSource(handler)->uri);
    GST_OBJECT_UNLOCK(handler);
    return copy;
}

// Any address is accepted here; the refusal comes in start, so the element is made and its error
// can name the scheme.
gboolean setUri(GstURIHandler* handler, const gchar* address, GError**) {
    GST_OBJECT_LOCK(handler);
    auto* self = asRefusingSource(handler);
    g_free(self->uri);
    self->uri = g_strdup(address);
    GST_OBJECT_UNLOCK(handler);
    return TRUE;
}

void initUriHandler(gpointer interface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(interface);
    handler->get_type = uriType;
    handler->get_protocols = uriProtocols;
    handler->get_uri = uri;
    handler->set_uri = setUri;
}

// Starting is where a source opens what it reads: this one fails there, having opened nothing.
gboolean start(GstBaseSrc* source) {
    gchar* address = uri(GST_URI_HANDLER(source));
    gchar* scheme = address ? gst_uri_get_protocol(address) : nullptr;
    const std::string said = scheme ? scheme : "unknown";
    g_free(scheme);
    g_free(address);
    GST_ELEMENT_ERROR(source, RESOURCE, OPEN_READ,
                      ("%s", ("refused to read a " + said + " address: only http and https are read").c_str()),
                      (nullptr));
    // FALSE after the posted error fails the state change, so no data is ever asked for.
    return FALSE;
}

void finalize(GObject* object) {
    g_free(asRefusingSource(object)->uri);
    asRefusingSource(object)->uri = nullptr;
    // Hands on to the parent class's finalize once the copy is freed.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void initClass(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sourceTemplate);
    gst_element_class_set_static_metadata(element, "Refusing source", "Source",
                                          "Claims every address that is not http or https and fails when started",
                                          "Vemora");
    GST_BASE_SRC_CLASS(klass)->start = start;
}

void initInstance(GTypeInstance* instance, gpointer) { asRefusingSource(instance)->uri = nullptr; }

// Runs only inside refuseNonWebSources' call_once, so the type name is registered a single time.
GType refusingSourceType() {
    const GType type = g_type_register_static_simple(GST_TYPE_BASE_SRC, "VemoraRefusingSource",
                                                     sizeof(RefusingSourceClass), initClass, sizeof(RefusingSource),
                                                     initInstance, static_cast<GTypeFlags>(0));
    static const GInterfaceInfo handlerInfo{initUriHandler, nullptr, nullptr};
    g_type_add_interface_static(type, GST_TYPE_URI_HANDLER, &handlerInfo);
    return type;
}

// Every scheme a source of the registry reads, in lower case, but http and https.
std::vector<std::string> sourceSchemes() {
    std::vector<std::string> schemes;
    // Walks every element factory; those that are not URI sources are skipped.
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* walk = features; walk; walk = walk->next) {
        auto* factory = GST_ELEMENT_FACTORY(walk->data);
        if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) continue;
        const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
        for (; protocols && *protocols; ++protocols) {
            const std::string scheme = lowercased(*protocols);
            if (scheme == "http" || scheme == "https") continue;
            // A scheme offered by several sources is kept once.
            if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(scheme);
        }
    }
    gst_plugin_feature_list_free(features);
    return schemes;
}

}  // namespace

bool refuseNonWebSources() {
    static std::once_flag once;
    static bool installed = false;
    // Later calls return the first call's result, failure included, without trying again.
    std::call_once(once, [] {
        claimedSchemes = sourceSchemes();
        // A source claims at least one scheme; "file" is always among those refused.
        if (std::find(claimedSchemes.begin(), claimedSchemes.end(), "file") == claimedSchemes.end()) {
            claimedSchemes.emplace_back("file");
        }
        for (const auto& scheme : claimedSchemes) claimedSchemeList.push_back(scheme.c_str());
        claimedSchemeList.push_back(nullptr);
        // Registered after the list is complete, so any lookup sees the full set of schemes.
        installed = gst_element_register(nullptr, kRefusingSourceName, kRefusingSourceRank, refusingSourceType());
        if (!installed) writeLine("Warning: the media players cannot refuse addresses that are not http or https");
    });
    return installed;
}

void readWebOnly(CURL* easy, const std::string& address) {
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Both the first request and every redirect are held to http and https.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
    // With this, a status of 400 or above ends the transfer with an error instead of delivering
    // the error page as data.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
}

}  // namespace platform
