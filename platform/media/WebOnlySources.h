#pragma once
// Media players read web addresses only.
//
// GStreamer makes a source element for every address it is to read (gst_element_make_from_uri): the item's own,
// the segments and variant playlists an HLS playlist names, its keys, a playlist refreshed. The HLS demuxer reads
// variant playlists and keys with sources of its own, outside the player's pipeline, where no signal of the
// pipeline sees them. So that none of them reads a local file or speaks another protocol, every scheme but http
// and https is claimed by a source of ours, ranked above every other source: it takes the address and fails as
// soon as it is started, with an error naming the scheme, having opened nothing. The read then fails, and the
// player with it.
//
// The claim holds in this process for every GStreamer source made from an address after it was installed.
//
// The media players' own transfers (the live stream player's and the web source's) keep to the same rule through
// readWebOnly.

#include <curl/curl.h>

#include <string>

namespace platform {

// Sets `easy` to read `address` over http or https only, redirects included (at most 8), with an HTTP error status
// failing the transfer, and without signals.
void readWebOnly(CURL* easy, const std::string& address);

// Installs the refusing source once (needs ensureGStreamer()); false when it cannot be installed.
bool refuseNonWebSources();

// Installs the media players' own web source (WebSource.cpp): it reads http and https addresses with libcurl on
// the pipeline's streaming thread and reads on from the new position after any flushing seek. It is ranked above
// every other source of web addresses (GStreamer's own ones either crash on their session thread when a player
// is stopped after a seek, or end the item at a seek made while their transfer is under way or has just ended).
// Once per process (needs ensureGStreamer()); false when it cannot be installed.
bool installWebSource();

// The element name of the refusing source (for tests and logs).
inline constexpr const char* kRefusingSourceName = "vemorarefusingsrc";
// The element name of the web source.
inline constexpr const char* kWebSourceName = "vemorawebsrc";

// The refusing source's rank: above every source a system installs (the highest ranks in use are a few steps
// over GST_RANK_PRIMARY, 256).
inline constexpr unsigned kRefusingSourceRank = 256 * 16;

}  // namespace platform
